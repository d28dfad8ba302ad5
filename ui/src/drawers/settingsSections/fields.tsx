// The building blocks of the settings drawer's sections, and what every
// section is handed: the working copy, the defaults and the ways to edit.
import type { ReactNode } from "react";
import type { Settings } from "../../shell/types/settings";
import { SelectMenu, type SelectOption } from "../../widgets/SelectMenu";
import type { Edit } from "../settingsEdits";
import type { Tip, Tips } from "./tips";

export interface SectionProps {
  working: Settings;
  /** The answer of `get_default_settings`, for the selectors' default markers; null until it arrives. */
  defaults: Settings | null;
  /** Takes a new copy. */
  edit(copy: Settings): void;
  /** Takes a new copy and starts the theme previews the edit names. */
  apply(edit: Edit): void;
  tips: Tips;
  toggleTip(tip: Tip): void;
}

/** A default marker picked from the defaults, none while they are not loaded. */
export function defaultOf<T>(defaults: Settings | null, pick: (d: Settings) => T): T | undefined {
  return defaults ? pick(defaults) : undefined;
}

export function Section({ title, info, children }: { title: string; info?: ReactNode; children: ReactNode }) {
  return (
    <section className="panel-section" aria-label={title}>
      <div className="panel-section-title">
        {title}
        {info}
      </div>
      <div className="panel-box">{children}</div>
    </section>
  );
}

export function Field({ label, info, strong, children }: { label: string; info?: ReactNode; strong?: boolean; children: ReactNode }) {
  return (
    <div className="panel-field">
      <span className={`panel-label${strong ? " strong" : ""}`} style={{ display: "flex", alignItems: "center", gap: "0.429rem" }}>
        {label}
        {info}
      </span>
      {children}
    </div>
  );
}

export function Choice({
  label,
  value,
  options,
  defaultValue,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly SelectOption[];
  defaultValue?: string;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label}>
      <SelectMenu value={value} options={[...options]} defaultValue={defaultValue} onChange={onChange} />
    </Field>
  );
}

export function ModeBlock({ emphasised, children }: { emphasised: boolean; children: ReactNode }) {
  return <div className={`panel-mode-block${emphasised ? " emphasised" : ""}`}>{children}</div>;
}

export function Dot({ color }: { color: string }) {
  return (
    <span
      aria-hidden
      style={{ display: "inline-block", width: "0.571rem", height: "0.571rem", borderRadius: "50%", background: color }}
    />
  );
}
