import { describe, expect, it } from "vitest";
import { progressNote, updateStripShown } from "./Notices";

describe("the update strip", () => {
  it.each([
    ["1.3.3", "1.4.0", false, true],
    ["1.3.3", "1.3.3", false, false],
    ["1.4.0", "1.3.3", false, false],
    ["1.3.3", "1.4.0", true, false], // dismissed until the next start
    ["0.0.0", "1.4.0", false, false], // a build without a version
    [null, "1.4.0", false, false],
    ["1.3.3", null, false, false],
  ])("running %s, latest %s, dismissed %s: shown %s", (running, latest, dismissed, shown) => {
    expect(updateStripShown(running, latest, dismissed)).toBe(shown);
  });
});

describe("the progress note of a streamed answer", () => {
  it.each([
    // A pass measures itself against the answer it revises (×1.25), never above 95%.
    [5000, "debug", 8000, { percent: 50 }],
    [5000, "enhance", 4000, { percent: 95 }],
    [50_000, "debug", 1000, { percent: 95 }],
    // A new answer, or a pass without a known size, counts kilobytes.
    [3 * 1024 + 600, "generate", null, { kilobytes: 4 }],
    [3 * 1024, "solve", 8000, { kilobytes: 3 }],
    [2048, "debug", null, { kilobytes: 2 }],
  ] as const)("%d characters of a %s pass from %s", (streamed, job, previous, note) => {
    expect(progressNote(streamed, job, previous)).toEqual(note);
  });
});
