// One provider's API-key row in the settings drawer, and the badge that says
// which key the provider uses now.
import { useState } from "react";
import type { KeySource } from "../shell/commands/apiKeys";
import { CheckCircleIcon, TrashIcon } from "../widgets/icons";
import { rem } from "../widgets/rem";
import "./drawers.css";

/** "User Key" lights for the user's own key, "Z&V Key" for the account's. */
export function KeySourceBadge({ source }: { source: KeySource }) {
  return (
    <span className="key-badges" data-source={source}>
      <span className={`key-badge${source === "byok" ? " user" : ""}`}>User Key</span>
      <span className={`key-badge${source === "subscription" ? " account" : ""}`}>Z&amp;V Key</span>
    </span>
  );
}

export interface KeyRowProps {
  label: string;
  /** The mask while a key of the provider is known, else null. */
  savedMask: string | null;
  /** The provider's key source; undefined while the status is not known. */
  source: KeySource | undefined;
  /** "Add Custom OpenAI Key" / "Add Custom Claude Key". */
  addLabel: string;
  /** The provider's key prefix, e.g. "sk-". */
  keyPrefix: string;
  isValidating: boolean;
  onSave: (text: string) => void;
  onRemove: () => void;
}

export function KeyRow({ label, savedMask, source, addLabel, keyPrefix, isValidating, onSave, onRemove }: KeyRowProps) {
  const [typed, setTyped] = useState("");
  // Only a key the user stored has a mask to show and something to remove;
  // a key that comes with the account session is not theirs to delete.
  const showMask = savedMask !== null && source === "byok";
  const handOver = () => {
    const text = typed;
    setTyped("");
    onSave(text);
  };
  return (
    <div className="key-row">
      <div className="key-row-head">
        <span className="panel-label">{label}</span>
        {source !== undefined && <KeySourceBadge source={source} />}
      </div>
      {showMask ? (
        <div className="key-saved">
          <span className="key-mask" aria-label={`${label} saved`}>
            {savedMask}
            <CheckCircleIcon color="var(--theme-success)" size="var(--fs-md)" />
          </span>
          <button type="button" className="key-remove" title="Remove key" aria-label="Remove key" onClick={onRemove}>
            <TrashIcon size={rem(15)} />
          </button>
        </div>
      ) : (
        <>
          {source === "subscription" && <span className="key-add-label">{addLabel}</span>}
          <div className="key-entry">
            <input
              type="password"
              aria-label={label}
              autoComplete="off"
              spellCheck={false}
              value={typed}
              disabled={isValidating}
              placeholder={source === "subscription" ? "Add your own key (optional)" : `${keyPrefix}...`}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !isValidating && typed.trim() !== "") handOver();
              }}
            />
            <button type="button" disabled={isValidating} onClick={handOver}>
              {isValidating ? "Validating..." : "Save"}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
