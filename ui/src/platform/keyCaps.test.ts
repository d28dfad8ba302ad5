import { describe, expect, it } from "vitest";
import { formatModifierSymbol, keyCaps } from "./keyCaps";

describe("formatModifierSymbol and key caps", () => {
  it.each([
    ["Ctrl", "⌃", "Ctrl"],
    ["Alt", "⌥", "Alt"],
    ["Shift", "⇧", "Shift"],
    ["Meta", "⌘", "Meta"],
    ["Cmd", "⌘", "Cmd"],
    ["Super", "Super", "Super"],
  ])("%s", (part, mac, linux) => {
    expect(formatModifierSymbol(part, "macos")).toBe(mac);
    expect(formatModifierSymbol(part, "linux")).toBe(linux);
    expect(formatModifierSymbol(part, "windows")).toBe(linux);
  });

  it.each([
    ["Ctrl+Alt+=", "linux", ["Ctrl", "Alt", "+"]],
    ["Ctrl+Alt+Left", "linux", ["Ctrl", "Alt", "←"]],
    ["Ctrl+Shift+Up", "macos", ["⌃", "⇧", "↑"]],
    ["Ctrl+Alt+Down", "windows", ["Ctrl", "Alt", "↓"]],
    ["Alt+Right", "linux", ["Alt", "→"]],
    ["Ctrl+Alt+F", "macos", ["⌃", "⌥", "F"]],
  ] as const)("%s on %s", (accelerator, platform, caps) => {
    expect(keyCaps(accelerator, platform)).toEqual(caps);
  });
});
