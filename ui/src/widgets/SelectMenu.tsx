// The drop-down the settings use for every choice: option groups, a second
// descriptive line with a tooltip for its full text, a marked default, and
// digits set in bold inside labels and tags.
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import { rem } from "./rem";
import {
  boldDigits,
  findSelectedOption,
  formatLabel,
  type SelectOption,
  type SelectOptionGroup,
  type TextRun,
} from "./selectMenu";

export type { SelectOption, SelectOptionGroup } from "./selectMenu";

export interface SelectMenuProps {
  value: string;
  onChange: (value: string) => void;
  options?: SelectOption[];
  optionGroups?: SelectOptionGroup[];
  placeholder?: string;
  /** Merged into the outer box, which is as wide as its container. */
  style?: CSSProperties;
  disabled?: boolean;
  /** The option drawn as the default (accent, bold, "default" marker). */
  defaultValue?: string;
}

function Runs({ runs }: { runs: TextRun[] }) {
  return (
    <>
      {runs.map((r, i) => (r.bold ? <strong key={i}>{r.text}</strong> : <span key={i}>{r.text}</span>))}
    </>
  );
}

const defaultMarker: CSSProperties = {
  fontSize: "var(--fs-2xs)",
  fontStyle: "italic",
  fontWeight: 700,
  color: "var(--theme-text-secondary)",
  flexShrink: 0,
};

export function SelectMenu({
  value,
  onChange,
  options,
  optionGroups,
  placeholder = "Select...",
  style,
  disabled = false,
  defaultValue,
}: SelectMenuProps) {
  const [open, setOpen] = useState(false);
  const [tooltip, setTooltip] = useState<{ text: string; x: number; y: number } | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);

  // A press anywhere outside the control closes the open list.
  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) return;
      setOpen(false);
      setTooltip(null);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const selected = findSelectedOption(value, options, optionGroups);

  const choose = (v: string) => {
    onChange(v);
    setOpen(false);
    setTooltip(null);
  };

  const showTooltip = (text: string) => (e: ReactMouseEvent) => setTooltip({ text, x: e.clientX, y: e.clientY });

  const row = (option: SelectOption, textColor: string, key: string) => {
    const isSelected = option.value === value;
    const isDefault = defaultValue !== undefined && option.value === defaultValue;
    const background = isSelected
      ? "color-mix(in srgb, var(--theme-accent) 20%, transparent)"
      : hovered === key
        ? "var(--theme-bg-highlight)"
        : "transparent";
    return (
      <div
        key={key}
        role="option"
        aria-selected={isSelected}
        onClick={() => choose(option.value)}
        onMouseEnter={() => setHovered(key)}
        onMouseLeave={() => setHovered((h) => (h === key ? null : h))}
        style={{
          padding: `${rem(6)} ${rem(10)}`,
          cursor: "pointer",
          background,
          color: isDefault ? "var(--theme-accent)" : textColor,
          fontWeight: isDefault ? 700 : undefined,
        }}
      >
        <div style={{ display: "flex", alignItems: "baseline", gap: rem(8) }}>
          <span style={{ flex: 1, minWidth: 0 }}>
            <Runs runs={formatLabel(option.label)} />
          </span>
          {option.tags && (
            <span style={{ color: "var(--theme-text-secondary)", fontSize: "var(--fs-sm)", whiteSpace: "nowrap" }}>
              <Runs runs={boldDigits(option.tags)} />
            </span>
          )}
          {isDefault && !option.description && <span style={defaultMarker}>default</span>}
        </div>
        {option.description && (
          <div style={{ display: "flex", alignItems: "baseline", gap: rem(6) }}>
            <span
              onMouseEnter={showTooltip(option.description)}
              onMouseMove={showTooltip(option.description)}
              onMouseLeave={() => setTooltip(null)}
              style={{
                flex: 1,
                minWidth: 0,
                fontSize: "var(--fs-xs)",
                fontStyle: "italic",
                fontWeight: 400,
                color: "var(--theme-text-secondary)",
                whiteSpace: "nowrap",
                overflow: "hidden",
                textOverflow: "ellipsis",
              }}
            >
              {option.description}
            </span>
            {isDefault && <span style={defaultMarker}>default</span>}
          </div>
        )}
      </div>
    );
  };

  return (
    <div ref={box} style={{ position: "relative", width: "100%", ...style }}>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => {
          if (disabled) return;
          setOpen((o) => !o);
          setTooltip(null);
        }}
        style={{
          display: "flex",
          alignItems: "center",
          gap: rem(8),
          width: "100%",
          padding: `${rem(6)} ${rem(10)}`,
          fontSize: "var(--fs-base)",
          textAlign: "left",
          color: "var(--theme-text)",
          background: "var(--theme-bg)",
          border: "1px solid var(--theme-border)",
          borderRadius: "var(--radius-sm)",
          cursor: disabled ? "not-allowed" : "pointer",
          opacity: disabled ? 0.5 : 1,
        }}
      >
        <span style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
          {selected ? (
            <Runs runs={formatLabel(selected.label)} />
          ) : (
            <span style={{ color: "var(--theme-text-secondary)" }}>{placeholder}</span>
          )}
        </span>
        {selected?.tags && (
          <span style={{ color: "var(--theme-text-secondary)", fontSize: "var(--fs-sm)", whiteSpace: "nowrap" }}>
            <Runs runs={boldDigits(selected.tags)} />
          </span>
        )}
        <span aria-hidden style={{ fontSize: "var(--fs-2xs)", color: "var(--theme-text-secondary)" }}>
          {open ? "▲" : "▼"}
        </span>
      </button>

      {open && (
        <div
          role="listbox"
          style={{
            position: "absolute",
            top: `calc(100% + ${rem(4)})`,
            left: 0,
            right: 0,
            maxHeight: rem(300),
            overflowY: "auto",
            zIndex: 1001,
            fontSize: "var(--fs-base)",
            background: "var(--theme-bg)",
            border: "1px solid var(--theme-border)",
            borderRadius: "var(--radius-sm)",
            boxShadow: "0 4px 12px var(--theme-shadow-md)",
          }}
        >
          {options?.map((o, i) => row(o, "var(--theme-text)", `o${i}`))}
          {optionGroups?.map((g, gi) => (
            <div key={`g${gi}`} role="group" aria-label={g.label}>
              <div
                role="presentation"
                style={{
                  padding: `${rem(4)} ${rem(10)}`,
                  fontSize: "var(--fs-2xs)",
                  fontWeight: 800,
                  letterSpacing: "0.05em",
                  textTransform: "uppercase",
                  color: "var(--theme-accent)",
                  background: "color-mix(in srgb, var(--theme-accent) 12%, transparent)",
                }}
              >
                {g.label}
              </div>
              {g.options.map((o, i) => row(o, g.textColor ?? "var(--theme-text)", `g${gi}-${i}`))}
            </div>
          ))}
        </div>
      )}

      {tooltip && (
        <div
          role="tooltip"
          style={{
            position: "fixed",
            left: tooltip.x + 14,
            top: tooltip.y + 10,
            maxWidth: rem(260),
            padding: `${rem(6)} ${rem(8)}`,
            fontSize: "var(--fs-xs)",
            whiteSpace: "normal",
            overflowWrap: "anywhere",
            color: "var(--theme-text)",
            background: "var(--theme-bg-secondary)",
            border: "1px solid var(--theme-border)",
            borderRadius: "var(--radius-sm)",
            boxShadow: "0 2px 8px var(--theme-shadow)",
            zIndex: 1100,
            pointerEvents: "none",
          }}
        >
          {tooltip.text}
        </div>
      )}
    </div>
  );
}
