// The hotkey reference: its rows, and how a key press is recorded as an
// accelerator ("Ctrl+Alt+F").
import type { HotkeyAction, Hotkeys } from "../shell/types/settings";

export interface HotkeyRow {
  label: string;
  action: HotkeyAction;
  /** Shown while the entry is empty: the default accelerator. */
  fallback: string;
  recommended?: boolean;
}

export interface HotkeyGroup {
  label: string;
  rows: HotkeyRow[];
}

export const HOTKEY_GROUPS: readonly HotkeyGroup[] = [
  {
    label: "Capture",
    rows: [
      { label: "Full Screen", action: "captureFull", fallback: "Ctrl+Alt+F" },
      { label: "Clipboard", action: "captureClipboard", fallback: "Ctrl+Alt+C", recommended: true },
      { label: "Window", action: "captureWindow", fallback: "Ctrl+Alt+W", recommended: true },
    ],
  },
  {
    label: "Workflow",
    rows: [
      { label: "Toggle Mode", action: "modeToggle", fallback: "Ctrl+Alt+M" },
      { label: "Debug Solution", action: "debug", fallback: "Ctrl+Alt+D" },
      { label: "Enhance Design", action: "enhance", fallback: "Ctrl+Alt+E" },
      { label: "Reset Session", action: "reset", fallback: "Ctrl+Alt+R" },
    ],
  },
  {
    label: "Display",
    rows: [
      { label: "Scroll Up", action: "scrollUp", fallback: "Ctrl+Alt+K" },
      { label: "Scroll Down", action: "scrollDown", fallback: "Ctrl+Alt+J" },
      { label: "Scroll Left", action: "scrollLeft", fallback: "Ctrl+Alt+H" },
      { label: "Scroll Right", action: "scrollRight", fallback: "Ctrl+Alt+L" },
      { label: "Font Increase", action: "fontUp", fallback: "Ctrl+Alt+=" },
      { label: "Font Decrease", action: "fontDown", fallback: "Ctrl+Alt+-" },
      { label: "Diagram Orientation", action: "diagramOrientationToggle", fallback: "Ctrl+Alt+O" },
      { label: "More Transparent", action: "transparencyUp", fallback: "Ctrl+Alt+[" },
      { label: "More Opaque", action: "transparencyDown", fallback: "Ctrl+Alt+]" },
    ],
  },
  {
    label: "Window",
    rows: [
      { label: "Privacy Overlay", action: "privacyToggle", fallback: "Ctrl+Alt+P" },
      { label: "Information", action: "info", fallback: "Ctrl+Alt+I" },
      { label: "Move Left", action: "moveWindowLeft", fallback: "Ctrl+Alt+Left" },
      { label: "Move Right", action: "moveWindowRight", fallback: "Ctrl+Alt+Right" },
      { label: "Move Up", action: "moveWindowUp", fallback: "Ctrl+Alt+Up" },
      { label: "Move Down", action: "moveWindowDown", fallback: "Ctrl+Alt+Down" },
      { label: "Quit App", action: "quit", fallback: "Ctrl+Alt+Q" },
    ],
  },
];

export const MODIFIER_REQUIRED_ERROR = "Hotkey must include at least one modifier (Ctrl, Alt, or Shift)";

/** "captureFull" → "Capture Full": a blank before every capital, the first letter upper-cased. */
export function actionDisplayName(action: string): string {
  const spaced = action.replace(/([A-Z])/g, " $1");
  return (spaced.charAt(0).toUpperCase() + spaced.slice(1)).trim();
}

/** The parts of a key press the recorder reads (a KeyboardEvent has them all). */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type RecordOutcome =
  | { kind: "stop" } // recording ends, the error is cleared
  | { kind: "ignore" } // nothing changes
  | { kind: "error"; error: string } // the value stays, the error shows
  | { kind: "accept"; accelerator: string }; // the value becomes the accelerator, the error is cleared

export interface RecordContext {
  /** The error the row shows now, if any. */
  error: string | null;
  allHotkeys?: Partial<Hotkeys>;
  hotkeyKey?: string;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

/** The key's name in an accelerator, or null for a modifier pressed alone. */
export function acceleratorKeyName(key: string): string | null {
  if (MODIFIER_KEYS.has(key)) return null;
  if (key === " ") return "Space";
  if (key.startsWith("Arrow")) return key.slice("Arrow".length);
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

/** What one key press does to a row that is recording. */
export function recordKeyPress(press: KeyPress, ctx: RecordContext): RecordOutcome {
  if (press.key === "Escape") return { kind: "stop" };
  if (press.key === "Enter") return ctx.error ? { kind: "ignore" } : { kind: "stop" };
  const modifiers: string[] = [];
  if (press.ctrlKey || press.metaKey) modifiers.push("Ctrl");
  if (press.altKey) modifiers.push("Alt");
  if (press.shiftKey) modifiers.push("Shift");
  const name = acceleratorKeyName(press.key);
  if (name === null) return { kind: "ignore" };
  if (modifiers.length === 0) return { kind: "error", error: MODIFIER_REQUIRED_ERROR };
  const accelerator = [...modifiers, name].join("+");
  if (ctx.allHotkeys && ctx.hotkeyKey) {
    for (const [action, value] of Object.entries(ctx.allHotkeys)) {
      if (action !== ctx.hotkeyKey && value === accelerator) {
        return { kind: "error", error: `Already used by "${actionDisplayName(action)}"` };
      }
    }
  }
  return { kind: "accept", accelerator };
}

/** Whether two hotkey maps differ: another set of actions, or any value not equal. */
export function hotkeysDiffer(a: Partial<Hotkeys>, b: Partial<Hotkeys>): boolean {
  const keysA = Object.keys(a) as HotkeyAction[];
  const keysB = Object.keys(b) as HotkeyAction[];
  if (keysA.length !== keysB.length) return true;
  return keysA.some((k) => !Object.prototype.hasOwnProperty.call(b, k) || a[k] !== b[k]);
}
