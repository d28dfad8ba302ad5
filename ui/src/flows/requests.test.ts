import { describe, expect, it } from "vitest";
import type { ProblemExtraction } from "../shell/types/problem";
import type { Settings } from "../shell/types/settings";
import { extractionOptions, generationRequest } from "./requests";

const problem = { problem_found: true, title: "Two Sum" } as ProblemExtraction;
const settings = (ui: object, llm: object) =>
  ({ ui: { mode: "coding", codeLanguage: "", ...ui }, llm: { model: "m", ...llm }, hotkeys: {}, privacy: {} }) as unknown as Settings;

describe("requests", () => {
  it.each([
    [
      "empty settings take the fallbacks; level and verbosity are sent in either mode",
      settings({}, { language: "", designLevel: "", codingVerbosity: "" }),
      { mode: "coding", language: "English", programmingLanguage: "python", designLevel: "Mid", verbosity: "normal" },
    ],
    [
      "coding takes the coding verbosity",
      settings({ codeLanguage: "rust" }, { language: "German", codingVerbosity: "clean", designVerbosity: "concise", designLevel: "Staff" }),
      { mode: "coding", language: "German", programmingLanguage: "rust", designLevel: "Staff", verbosity: "clean" },
    ],
    [
      "system design takes the design verbosity",
      settings({ mode: "system-design" }, { codingVerbosity: "clean", designVerbosity: "explanatory" }),
      { mode: "system-design", language: "English", programmingLanguage: "python", designLevel: "Mid", verbosity: "explanatory" },
    ],
  ])("%s", (_name, s, expected) => {
    expect(generationRequest(problem, s)).toEqual({ problem, model: "m", ...expected });
    expect(extractionOptions(s)).toEqual({ model: "m", language: expected.language, mode: expected.mode });
  });
});
