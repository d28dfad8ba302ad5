// Settings store commands.
import { invoke } from "../bridge";
import type { Settings } from "../types/settings";

/** The stored settings (the defaults when no file exists yet). */
export function readSettings(): Promise<Settings> {
  return invoke("read_settings");
}

/** Validates and stores the whole record; rejects with "Settings validation failed: …" or a write error. */
export function persistSettings(settings: Settings): Promise<void> {
  return invoke("persist_settings", { settings });
}

/** The default record (23 default accelerators, always on top, …). */
export function getDefaultSettings(): Promise<Settings> {
  return invoke("get_default_settings");
}

/** The replacement of a retired model id, or null when the id is current or unknown. */
export function migrateModel(modelId: string): Promise<string | null> {
  return invoke("migrate_model", { modelId });
}

/** Stores the window geometry in logical pixels (implausible values are ignored by the back end). */
export function saveWindowGeometry(x: number, y: number, width: number, height: number): Promise<void> {
  return invoke("save_window_geometry", { x, y, width, height });
}

/** Restores the saved position and size and applies always-on-top; the number is the window opacity. */
export function applyWindowSettings(): Promise<[boolean, number]> {
  return invoke("apply_window_settings");
}
