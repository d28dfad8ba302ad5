import { rem } from "../widgets/rem";
import { hotkeyKeyLabel } from "./text";

export interface HotkeyHintProps {
  /** An accelerator such as "Ctrl+Alt+K"; only its key is shown. */
  hotkey: string;
  /** Coloured text instead of a small badge. */
  plain?: boolean;
  color?: string;
}

export function HotkeyHint({ hotkey, plain = false, color }: HotkeyHintProps) {
  const text = { fontFamily: "var(--font-mono)", fontSize: "var(--fs-2xs)" } as const;
  if (plain) {
    return <span style={{ ...text, fontWeight: 600, color: color ?? "var(--theme-accent)" }}>{hotkeyKeyLabel(hotkey)}</span>;
  }
  return (
    <span
      style={{
        ...text,
        color: "var(--theme-accent)",
        background: "color-mix(in srgb, var(--theme-accent) 10%, transparent)",
        border: "1px solid color-mix(in srgb, var(--theme-accent) 40%, transparent)",
        borderRadius: "var(--radius-sm)",
        padding: `0 ${rem(3)}`,
      }}
    >
      {hotkeyKeyLabel(hotkey)}
    </span>
  );
}
