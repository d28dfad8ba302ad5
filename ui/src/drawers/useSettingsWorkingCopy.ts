// The settings drawer's working copy as a hook: it starts afresh at each
// opening (and at each change of the saved record while open), loads the
// defaults for that opening, and takes the drawer's edits.
import { useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { getDefaultSettings } from "../shell/commands/settings";
import type { Settings } from "../shell/types/settings";
import { initialWorkingCopy, workingCopyStep, type WorkingCopy } from "./settingsWorkingCopy";

export interface SettingsWorkingCopy extends WorkingCopy {
  edit(copy: Settings): void;
  /** A copy made from the defaults: it is at the defaults whatever its fingerprint says. */
  reset(copy: Settings): void;
  saved(): void;
  discarded(): void;
}

export function useSettingsWorkingCopy(settings: Settings | null, isOpen: boolean): SettingsWorkingCopy {
  const [state, dispatch] = useReducer(workingCopyStep, settings, initialWorkingCopy);
  // Answers of an earlier opening must not land in a later one.
  const openingSeq = useRef(0);

  useEffect(() => {
    if (!isOpen) dispatch({ type: "closed", settings });
  }, [isOpen, state.working, settings]);

  useLayoutEffect(() => {
    if (!isOpen) return;
    const seq = ++openingSeq.current;
    dispatch({ type: "opened", settings });
    if (!settings) return;
    getDefaultSettings()
      .then((defaults) => {
        if (seq === openingSeq.current && defaults) dispatch({ type: "defaults", defaults });
      })
      .catch((err) => console.error("Failed to get default settings:", err));
  }, [isOpen, settings]);

  return {
    ...state,
    edit: (copy) => dispatch({ type: "edited", copy }),
    reset: (copy) => dispatch({ type: "reset", copy }),
    saved: () => dispatch({ type: "saved" }),
    discarded: () => dispatch({ type: "discarded", settings }),
  };
}
