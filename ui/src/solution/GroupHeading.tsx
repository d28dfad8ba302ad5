import { rem } from "../widgets/rem";
import { scaled } from "./SectionFrame";

export interface GroupHeadingProps {
  label: string;
  fontSize: number;
}

/** A full-width band that opens a group of system-design sections. */
export function GroupHeading({ label, fontSize }: GroupHeadingProps) {
  return (
    <div
      role="heading"
      aria-level={2}
      style={{
        margin: `${rem(32)} ${rem(-20)} ${rem(24)}`,
        padding: `${rem(6)} ${rem(20)}`,
        background: "color-mix(in srgb, var(--theme-accent) 10%, var(--bg-effective))",
        borderTop: `${rem(2)} solid color-mix(in srgb, var(--theme-accent) 40%, transparent)`,
        borderBottom: "1px solid color-mix(in srgb, var(--theme-accent) 20%, transparent)",
        textAlign: "center",
        textTransform: "uppercase",
        color: "var(--theme-accent)",
        fontWeight: 600,
        letterSpacing: "0.08em",
        fontSize: scaled(fontSize, 2),
      }}
    >
      {label}
    </div>
  );
}
