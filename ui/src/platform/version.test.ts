import { describe, expect, it } from "vitest";
import { isNewerVersion } from "./version";

describe("isNewerVersion", () => {
  it.each([
    ["1.3.3", "1.3.10", true], // numbers, not text order
    ["1.3.3", "v1.4.0", true],
    ["1.3.3", "1.3.3", false],
    ["1.3.3", "v1.3.3", false],
    ["v1.3.3", "1.3.4", true],
    ["1.3.0", "1.3", false], // a missing piece is 0
    ["1.9.9", "2", true],
    ["1.3.3", "1.3.4-beta", false], // the patch piece is not a number
    ["1.3.3", "V1.4.0", false], // only a lower-case v is dropped
    ["1.3.3", "1.3.3.1", false], // the fourth piece is ignored
    ["1.4.0", "1.3.9", false], // running newer than latest
    ["2.0.0", "1.99.99", false],
    ["1.3.3", " 1 . 4 . 0 ", true], // blanks around pieces are allowed
    ["1.0.3", "1..4", true], // an empty piece is 0
    ["1.3.3", "", false],
    ["1.3.3", "x.9.9", false], // not a number ends the comparison
    ["1.3.3", "1.x.9", false],
  ])("running %j, latest %j: %s", (running, latest, newer) => {
    expect(isNewerVersion(running, latest)).toBe(newer);
  });
});
