// Whether an edited settings record differs from another, compared by value:
// a canonical JSON text of the record without the values that change without
// the user editing them in the drawer (the mode and the window geometry).
import type { Settings } from "../shell/types/settings";

const LEFT_OUT_OF_UI = ["mode", "windowX", "windowY", "windowWidth", "windowHeight"] as const;

/** JSON text with the keys of every object sorted (code-unit order), arrays in order. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) {
    return `[${value.map((v) => (v === undefined || typeof v === "function" ? "null" : canonicalJson(v))).join(",")}]`;
  }
  if (value !== null && typeof value === "object") {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record)
      .filter((k) => record[k] !== undefined && typeof record[k] !== "function")
      .sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(record[k])}`).join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

/** The record's fingerprint; the empty text for no record. */
export function settingsFingerprint(settings: Settings | null | undefined): string {
  if (!settings) return "";
  const ui: Record<string, unknown> = { ...settings.ui };
  for (const key of LEFT_OUT_OF_UI) delete ui[key];
  return canonicalJson({ ...settings, ui });
}
