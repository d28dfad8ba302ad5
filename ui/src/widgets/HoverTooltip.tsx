// A tooltip under the wrapped element, right-aligned with it, while the
// pointer is over it or it holds the focus.
import { useId, useState, type ReactNode } from "react";
import { rem } from "./rem";

export function HoverTooltip({ content, children }: { content: ReactNode; children: ReactNode }) {
  const [shown, setShown] = useState(false);
  const id = useId();
  return (
    <span
      style={{ position: "relative", display: "inline-flex" }}
      aria-describedby={shown ? id : undefined}
      onMouseEnter={() => setShown(true)}
      onMouseLeave={() => setShown(false)}
      onFocus={() => setShown(true)}
      onBlur={() => setShown(false)}
    >
      {children}
      {shown && (
        <span
          id={id}
          role="tooltip"
          style={{
            position: "absolute",
            top: `calc(100% + ${rem(4)})`,
            right: 0,
            width: rem(220),
            padding: `${rem(8)} ${rem(10)}`,
            fontSize: "var(--fs-xs)",
            lineHeight: 1.4,
            whiteSpace: "normal",
            overflowWrap: "anywhere",
            color: "var(--theme-text-secondary)",
            background: "var(--theme-bg-secondary)",
            border: "1px solid var(--theme-accent)",
            borderRadius: "var(--radius-sm)",
            zIndex: 1000,
            pointerEvents: "none",
          }}
        >
          {content}
        </span>
      )}
    </span>
  );
}
