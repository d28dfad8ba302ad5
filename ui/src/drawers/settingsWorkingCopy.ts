// The settings drawer's working copy: the record being edited, whether it
// differs from the one the drawer opened with (dirty) and whether it equals
// the defaults. Each step takes the copy and one event and gives the next
// copy; the drawer's hook (useSettingsWorkingCopy) feeds it.
import type { Mode, Settings } from "../shell/types/settings";
import { settingsFingerprint } from "./settingsFingerprint";

/** The themes and the mode of the saved record when the drawer opened; a discard shows that theme again. */
export interface ThemeSnapshot {
  codingTheme: string;
  designTheme: string;
  mode: Mode;
}

export interface WorkingCopy {
  /** The edited record; every control reads and writes it. None before the settings are loaded. */
  working: Settings | null;
  /** The fingerprint of the saved record when the drawer opened. */
  openFingerprint: string | null;
  defaults: Settings | null;
  defaultsFingerprint: string | null;
  dirty: boolean;
  atDefaults: boolean;
  snapshot: ThemeSnapshot | null;
}

export type WorkingCopyEvent =
  /** The drawer opened, or the saved record changed while it is open: start afresh from `settings`. */
  | { type: "opened"; settings: Settings | null }
  /** The defaults arrived for the current opening. */
  | { type: "defaults"; defaults: Settings }
  /** A control made a new copy. */
  | { type: "edited"; copy: Settings }
  /** "Reset to Defaults" made a new copy from the defaults. */
  | { type: "reset"; copy: Settings }
  /** The copy was handed to the App. */
  | { type: "saved" }
  /** The edits were dropped: back to the saved record. */
  | { type: "discarded"; settings: Settings | null }
  /** While closed, the drawer keeps a copy to draw, so that it can slide in. */
  | { type: "closed"; settings: Settings | null };

export function initialWorkingCopy(settings: Settings | null): WorkingCopy {
  return {
    working: settings,
    openFingerprint: null,
    defaults: null,
    defaultsFingerprint: null,
    dirty: false,
    atDefaults: false,
    snapshot: null,
  };
}

function withCopy(state: WorkingCopy, copy: Settings): WorkingCopy {
  const fingerprint = settingsFingerprint(copy);
  return {
    ...state,
    working: copy,
    dirty: fingerprint !== state.openFingerprint,
    atDefaults: state.defaultsFingerprint !== null && fingerprint === state.defaultsFingerprint,
  };
}

export function workingCopyStep(state: WorkingCopy, event: WorkingCopyEvent): WorkingCopy {
  switch (event.type) {
    case "opened": {
      const { settings } = event;
      if (!settings) return { ...state, working: null, dirty: false };
      const { codingTheme, designTheme, mode } = settings.ui;
      return {
        ...state,
        working: settings,
        dirty: false,
        openFingerprint: settingsFingerprint(settings),
        snapshot: { codingTheme, designTheme, mode },
      };
    }
    case "defaults": {
      const defaultsFingerprint = settingsFingerprint(event.defaults);
      return { ...state, defaults: event.defaults, defaultsFingerprint, atDefaults: defaultsFingerprint === state.openFingerprint };
    }
    case "edited":
      return withCopy(state, event.copy);
    case "reset":
      return { ...withCopy(state, event.copy), atDefaults: true };
    case "saved":
      return { ...state, dirty: false };
    case "discarded":
      return { ...state, working: event.settings, dirty: false };
    case "closed":
      return !state.working && event.settings ? { ...state, working: event.settings } : state;
  }
}
