import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../test/settings";
import {
  HOTKEY_GROUPS,
  MODIFIER_REQUIRED_ERROR,
  actionDisplayName,
  hotkeysDiffer,
  recordKeyPress,
  type KeyPress,
} from "./hotkeyReference";
import { HOTKEY_ACTIONS } from "../shell/types/settings";

const press = (key: string, mods: Partial<Omit<KeyPress, "key">> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("recordKeyPress", () => {
  const hotkeys = defaultSettings().hotkeys;

  it.each([
    ["Ctrl+Alt+f", press("f", { ctrlKey: true, altKey: true }), { kind: "accept", accelerator: "Ctrl+Alt+F" }],
    ["Meta+K is Ctrl+K", press("k", { metaKey: true }), { kind: "accept", accelerator: "Ctrl+K" }],
    ["Ctrl and Meta are one modifier", press("k", { metaKey: true, ctrlKey: true }), { kind: "accept", accelerator: "Ctrl+K" }],
    ["Shift+A", press("A", { shiftKey: true }), { kind: "accept", accelerator: "Shift+A" }],
    ["fixed modifier order", press("x", { shiftKey: true, altKey: true, ctrlKey: true }), { kind: "accept", accelerator: "Ctrl+Alt+Shift+X" }],
    ["arrows lose their prefix", press("ArrowUp", { ctrlKey: true, shiftKey: true }), { kind: "accept", accelerator: "Ctrl+Shift+Up" }],
    ["a blank is Space", press(" ", { altKey: true }), { kind: "accept", accelerator: "Alt+Space" }],
    ["named keys stay", press("PageDown", { ctrlKey: true }), { kind: "accept", accelerator: "Ctrl+PageDown" }],
    ["function keys stay", press("F5", { altKey: true }), { kind: "accept", accelerator: "Alt+F5" }],
    ["a modifier alone", press("Control", { ctrlKey: true }), { kind: "ignore" }],
    ["Meta alone", press("Meta", { metaKey: true }), { kind: "ignore" }],
    ["no modifier", press("a"), { kind: "error", error: MODIFIER_REQUIRED_ERROR }],
    ["Escape", press("Escape"), { kind: "stop" }],
    ["Enter", press("Enter"), { kind: "stop" }],
  ])("%s", (_, keyPress, outcome) => {
    expect(recordKeyPress(keyPress, { error: null })).toEqual(outcome);
  });

  it("refuses Enter while an error shows; Escape still stops", () => {
    expect(recordKeyPress(press("Enter"), { error: MODIFIER_REQUIRED_ERROR })).toEqual({ kind: "ignore" });
    expect(recordKeyPress(press("Escape"), { error: MODIFIER_REQUIRED_ERROR })).toEqual({ kind: "stop" });
  });

  it.each([
    ["another action's accelerator", "captureFull", press("m", { ctrlKey: true, altKey: true }), { kind: "error", error: 'Already used by "Mode Toggle"' }],
    ["the row's own value", "modeToggle", press("m", { ctrlKey: true, altKey: true }), { kind: "accept", accelerator: "Ctrl+Alt+M" }],
    ["a free one", "modeToggle", press("y", { ctrlKey: true, altKey: true }), { kind: "accept", accelerator: "Ctrl+Alt+Y" }],
  ])("conflict check: %s", (_, hotkeyKey, keyPress, outcome) => {
    expect(recordKeyPress(keyPress, { error: null, allHotkeys: hotkeys, hotkeyKey })).toEqual(outcome);
  });

  it("compares accelerators as written: case or spacing apart is no conflict", () => {
    const map = { ...hotkeys, scrollUp: "ctrl+alt+k", scrollDown: "Ctrl + Alt + J" };
    for (const [key, mods] of [["k", { ctrlKey: true, altKey: true }], ["j", { ctrlKey: true, altKey: true }]] as const) {
      expect(recordKeyPress(press(key, mods), { error: null, allHotkeys: map, hotkeyKey: "quit" }).kind).toBe("accept");
    }
  });

  it("checks nothing without the whole map and the row's action", () => {
    const keyPress = press("m", { ctrlKey: true, altKey: true });
    expect(recordKeyPress(keyPress, { error: null, allHotkeys: hotkeys }).kind).toBe("accept");
    expect(recordKeyPress(keyPress, { error: null, hotkeyKey: "quit" }).kind).toBe("accept");
  });
});

describe("actionDisplayName", () => {
  it.each([
    ["captureFull", "Capture Full"],
    ["modeToggle", "Mode Toggle"],
    ["diagramOrientationToggle", "Diagram Orientation Toggle"],
    ["quit", "Quit"],
  ])("%s", (action, name) => expect(actionDisplayName(action)).toBe(name));
});

describe("hotkeysDiffer", () => {
  const a = defaultSettings().hotkeys;
  it.each([
    ["the same map", { ...a }, false],
    ["one value changed", { ...a, quit: "Ctrl+Shift+Q" }, true],
    ["an action missing", Object.fromEntries(Object.entries(a).filter(([k]) => k !== "quit")), true],
    ["an empty value", { ...a, debug: "" }, true],
  ])("%s", (_, b, differ) => {
    expect(hotkeysDiffer(a, b)).toBe(differ);
    expect(hotkeysDiffer(b, a)).toBe(differ);
  });
});

it("the reference lists every hotkey action once", () => {
  const listed = HOTKEY_GROUPS.flatMap((g) => g.rows.map((r) => r.action));
  expect([...listed].sort()).toEqual([...HOTKEY_ACTIONS].sort());
  const defaults = defaultSettings().hotkeys;
  for (const group of HOTKEY_GROUPS) for (const row of group.rows) expect(row.fallback).toBe(defaults[row.action]);
});
