// How accelerators ("Ctrl+Alt+Left") are drawn as key caps on this platform.
import { detectPlatform, type Platform } from "./platform";

const MAC_MODIFIER_SYMBOLS: Readonly<Record<string, string>> = {
  Ctrl: "⌃",
  Alt: "⌥",
  Shift: "⇧",
  Meta: "⌘",
  Cmd: "⌘",
};

/** A modifier as the platform writes it: Apple's symbols on macOS, the word elsewhere. */
export function formatModifierSymbol(part: string, platform: Platform = detectPlatform()): string {
  if (platform !== "macos") return part;
  return Object.prototype.hasOwnProperty.call(MAC_MODIFIER_SYMBOLS, part) ? MAC_MODIFIER_SYMBOLS[part] : part;
}

const KEY_SYMBOLS: Readonly<Record<string, string>> = { "=": "+", Up: "↑", Down: "↓", Left: "←", Right: "→" };

/** The last part of an accelerator as its key cap shows it. */
export function formatKeySymbol(key: string): string {
  return Object.prototype.hasOwnProperty.call(KEY_SYMBOLS, key) ? KEY_SYMBOLS[key] : key;
}

/** The key caps of an accelerator: every part but the last is a modifier. */
export function keyCaps(accelerator: string, platform: Platform = detectPlatform()): string[] {
  const parts = accelerator.split("+");
  return parts.map((part, i) => (i === parts.length - 1 ? formatKeySymbol(part) : formatModifierSymbol(part, platform)));
}
