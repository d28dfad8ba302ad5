// The two-tone logo: an angle bracket for coding, stacked blocks for system
// design, each in its own page colour.
import type { CSSProperties } from "react";

export function LogoMark({ size = "1em", style }: { size?: string; style?: CSSProperties }) {
  return (
    <svg viewBox="0 0 500 500" aria-hidden="true" style={{ width: size, height: size, flexShrink: 0, ...style }}>
      <path
        fill="var(--icon-code-color, currentColor)"
        d="M214 96 L52 250 L214 404 L262 356 L150 250 L262 144 Z"
      />
      <path
        fill="var(--icon-system-color, currentColor)"
        d="M296 100 h140 a16 16 0 0 1 16 16 v60 a16 16 0 0 1 -16 16 h-140 a16 16 0 0 1 -16 -16 v-60 a16 16 0 0 1 16 -16 Z M296 204 h140 a16 16 0 0 1 16 16 v60 a16 16 0 0 1 -16 16 h-140 a16 16 0 0 1 -16 -16 v-60 a16 16 0 0 1 16 -16 Z M296 308 h140 a16 16 0 0 1 16 16 v60 a16 16 0 0 1 -16 16 h-140 a16 16 0 0 1 -16 -16 v-60 a16 16 0 0 1 16 -16 Z"
      />
    </svg>
  );
}
