import { describe, expect, it } from "vitest";
import { clipboardHint, type Pass } from "./capture";

const NO_X = "Clipboard capture needs an X display (XWayland), and none could be reached";

describe("clipboardHint", () => {
  it.each<[Pass, string, string]>([
    ["debug", "Failed to access clipboard: no X display (DISPLAY is not set)", NO_X],
    ["solve", "Failed to access clipboard: no X display (DISPLAY is not set)", NO_X],
    ["enhance", 'Failed to access clipboard: cannot open X display ":7": connection refused or broken', NO_X],
    ["debug", "the clipboard owner did not answer in time", "Copy debug context to clipboard first"],
    ["solve", "the clipboard owner did not answer in time", "Copy a problem to clipboard first"],
    ["enhance", "Failed to access clipboard: timed out", "Copy enhancement requirements to clipboard first"],
  ])("%s, %s", (pass, error, hint) => {
    expect(clipboardHint(pass, error)).toBe(hint);
  });
});
