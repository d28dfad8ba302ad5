import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../test/settings";
import { canonicalJson, settingsFingerprint } from "./settingsFingerprint";
import { withLlm, withUi } from "./settingsEdits";

describe("canonicalJson", () => {
  it.each([
    [{ b: 1, a: { d: [3, { z: 1, y: 2 }], c: null } }, '{"a":{"c":null,"d":[3,{"y":2,"z":1}]},"b":1}'],
    [{ B: 1, a: 2, _: 3 }, '{"B":1,"_":3,"a":2}'], // code-unit order: upper case before "_" before lower case
    [{ s: 'say "hi"\n', n: 1.5, t: true }, '{"n":1.5,"s":"say \\"hi\\"\\n","t":true}'],
    [{ gone: undefined, kept: 0 }, '{"kept":0}'],
    [[], "[]"],
  ])("%j", (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });
});

describe("settingsFingerprint", () => {
  const base = defaultSettings();

  it("is empty for no record", () => {
    expect(settingsFingerprint(null)).toBe("");
    expect(settingsFingerprint(undefined)).toBe("");
  });

  it("ignores the mode, the window geometry and key order", () => {
    const moved = withUi(base, { mode: "system-design", windowX: 10, windowY: 20, windowWidth: 800, windowHeight: 600 });
    expect(settingsFingerprint(moved)).toBe(settingsFingerprint(base));
    const reordered = { privacy: base.privacy, llm: base.llm, ui: base.ui, hotkeys: base.hotkeys, export: base.export };
    expect(settingsFingerprint(reordered)).toBe(settingsFingerprint(base));
  });

  it.each([
    ["a theme", withUi(base, { codingTheme: "Dracula" })],
    ["a flag", withUi(base, { alwaysOnTop: false })],
    ["the model", withLlm(base, { model: "claude-opus-4-6" })],
    ["a hotkey", { ...base, hotkeys: { ...base.hotkeys, quit: "Ctrl+Shift+Q" } }],
  ])("changes with %s and returns when the value is put back", (_, changed) => {
    expect(settingsFingerprint(changed)).not.toBe(settingsFingerprint(base));
    expect(settingsFingerprint({ ...changed, ...base })).toBe(settingsFingerprint(base));
  });

  it("does not touch the record", () => {
    const record = withUi(base, { windowX: 5 });
    settingsFingerprint(record);
    expect(record.ui.windowX).toBe(5);
    expect(record.ui.mode).toBe("coding");
  });
});
