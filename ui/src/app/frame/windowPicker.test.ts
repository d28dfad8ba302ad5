import { describe, expect, it } from "vitest";
import type { WindowInfo } from "../../shell/commands/capture";
import { filterWindows, navigationHint, pickerCount } from "./windowPicker";

const w = (id: number, title: string, app_name: string): WindowInfo => ({ id, title, app_name, x: 0, y: 0, width: 800, height: 600 });
const windows = [w(1, "Two Sum - LeetCode", "Chromium"), w(2, "notes.md", "Editor"), w(3, "Terminal", "xterm")];

describe("window picker", () => {
  it.each([
    ["", [1, 2, 3]],
    ["  ", [1, 2, 3]],
    ["LEET", [1]],
    ["  editor ", [2]], // the app name only
    ["e", [1, 2, 3]],
    ["zzz", []],
  ])("filter %j keeps %j in order", (filter, ids) => {
    expect(filterWindows(windows, filter).map((x) => x.id)).toEqual(ids);
  });

  it.each([
    [["Ctrl+Alt+K", "Ctrl+Alt+J", "Ctrl+Alt+W"], "Ctrl+Alt+K/Ctrl+Alt+J to navigate, Ctrl+Alt+W to select"],
    [[undefined, undefined, undefined], "Scroll Up/Down to navigate, Capture Window to select"],
    [["Ctrl+Alt+K", "", "Ctrl+Alt+W"], "Scroll Up/Down to navigate, Ctrl+Alt+W to select"],
  ])("hint for %j", (labels, hint) => {
    expect(navigationHint(...(labels as [string?, string?, string?]))).toBe(hint);
  });

  it.each([
    [1, 1, "", "1 of 1 window"],
    [0, 3, "zzz", "0 of 3 windows (filtered)"],
    [3, 3, " ", "3 of 3 windows (filtered)"],
  ])("count %d of %d with filter %j", (shown, total, filter, text) => {
    expect(pickerCount(shown, total, filter)).toBe(text);
  });
});
