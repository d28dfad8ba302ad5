// One hotkey row: the accelerator as key caps; a click records a new one
// from the next key presses.
import { useEffect, useRef, useState } from "react";
import type { Hotkeys } from "../shell/types/settings";
import { keyCaps } from "../platform/keyCaps";
import { recordKeyPress } from "./hotkeyReference";
import "./drawers.css";

export interface HotkeyInputProps {
  label: string;
  value: string;
  onChange: (accelerator: string) => void;
  /** Position of the row in its group; odd rows are shaded. */
  index: number;
  /** The whole working map, for the conflict check. */
  allHotkeys?: Partial<Hotkeys>;
  /** The action this row edits. */
  hotkeyKey?: string;
  recommended?: boolean;
}

export function KeyCaps({ accelerator }: { accelerator: string }) {
  const caps = keyCaps(accelerator);
  return (
    <>
      {caps.map((cap, i) => (
        <span key={i} style={{ display: "contents" }}>
          {i > 0 && <span className="hotkey-plus">+</span>}
          <kbd className={`hotkey-cap${i === caps.length - 1 ? " last" : ""}`}>{cap}</kbd>
        </span>
      ))}
    </>
  );
}

export function HotkeyInput({ label, value, onChange, index, allHotkeys, hotkeyKey, recommended }: HotkeyInputProps) {
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!recording) return;
    field.current?.focus();
    field.current?.select();
  }, [recording]);

  const stop = () => {
    setRecording(false);
    setError(null);
  };

  return (
    <div className="hotkey-row-wrap">
      <div className={`hotkey-row${index % 2 === 1 ? " shaded" : ""}`}>
        <span className="hotkey-label">
          {label}
          {recommended && <span className="hotkey-pill">recommended</span>}
        </span>
        {recording ? (
          <input
            ref={field}
            readOnly
            aria-label={`${label} hotkey`}
            aria-invalid={error !== null}
            className={`hotkey-record${error ? " invalid" : ""}`}
            value={value}
            placeholder="Press keys..."
            onBlur={stop}
            onKeyDown={(e) => {
              e.preventDefault();
              e.stopPropagation();
              const outcome = recordKeyPress(e, { error, allHotkeys, hotkeyKey });
              if (outcome.kind === "stop") stop();
              else if (outcome.kind === "error") setError(outcome.error);
              else if (outcome.kind === "accept") {
                onChange(outcome.accelerator);
                setError(null);
              }
            }}
          />
        ) : (
          <span
            role="button"
            tabIndex={0}
            title="Click to edit"
            aria-label={`${label}: ${value}`}
            className="hotkey-caps"
            onClick={() => setRecording(true)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                setRecording(true);
              }
            }}
          >
            <KeyCaps accelerator={value} />
          </span>
        )}
      </div>
      {error && (
        <div className={`hotkey-error${index % 2 === 1 ? " shaded" : ""}`} role="alert">
          {error}
        </div>
      )}
    </div>
  );
}
