// Global hotkey registration.
import { invoke } from "../bridge";

/** A shortcut that failed to parse or register. */
export interface HotkeyConflict {
  hotkey: string;
  action: string;
  timestamp: string;
}

/** Registers the stored accelerators afresh; answers one result line per action. */
export function registerAllHotkeys(): Promise<string[]> {
  return invoke("register_all_hotkeys");
}

export function getHotkeyConflicts(): Promise<HotkeyConflict[]> {
  return invoke("get_hotkey_conflicts");
}
