// Runs in every browser-test file: its connection to the shared browser
// ends with the file.
import { afterAll } from "vitest";
import { disconnect } from "./browser";

afterAll(disconnect);
