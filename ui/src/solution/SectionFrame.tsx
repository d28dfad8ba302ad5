import { useLayoutEffect, useRef, type CSSProperties, type ReactNode } from "react";
import { rem } from "../widgets/rem";
import "./solution.css";

/** Given while a section is drawn in the streamed view; absent in the final panel. */
export interface StreamingProps {
  /** The section shows the streaming cursor. */
  isSSS: boolean;
  /** The record is not complete yet. */
  isStreaming: boolean;
}

/** A section text size: the base size plus `delta` design pixels, 10 at least. */
export function scaled(fontSize: number, delta = 0): string {
  return rem(Math.max(10, fontSize + delta));
}

export interface SectionHeadingProps {
  label: string;
  fontSize: number;
  isFirst: boolean;
  /** System-design headings are larger and further apart. */
  design?: boolean;
}

export function SectionHeading({ label, fontSize, isFirst, design = false }: SectionHeadingProps) {
  return (
    <h2
      style={{
        fontSize: scaled(fontSize, design ? 4 : 2),
        fontWeight: design ? 700 : 600,
        marginTop: isFirst ? 0 : rem(design ? 20 : 12),
        marginBottom: rem(6),
        padding: `${rem(4)} ${rem(8)}`,
        borderLeft: `${rem(5)} solid color-mix(in srgb, var(--theme-accent) 15%, transparent)`,
        background: "color-mix(in srgb, var(--theme-accent) 5%, var(--bg-effective))",
        borderRadius: `0 ${rem(4)} ${rem(4)} 0`,
        letterSpacing: "0.01em",
      }}
    >
      {label}
    </h2>
  );
}

export interface SectionFrameProps {
  sectionName: string;
  heading: ReactNode;
  streamingProps?: StreamingProps;
  /** The cursor drawn at the bottom right of the body while the section streams. */
  cursor: ReactNode;
  style?: CSSProperties;
  bodyStyle?: CSSProperties;
  children: ReactNode;
}

/** A section's box: heading, body and, while streaming, the breathing look and the cursor. */
export function SectionFrame({ sectionName, heading, streamingProps, cursor, style, bodyStyle, children }: SectionFrameProps) {
  const streaming = streamingProps !== undefined;
  return (
    <section data-section={sectionName} className={streaming ? "streaming-breathing" : undefined} style={style}>
      {heading}
      <div className={streaming ? "streaming-content" : undefined} style={{ position: "relative", ...bodyStyle }}>
        {children}
        {streamingProps?.isSSS && streamingProps.isStreaming && cursor}
      </div>
    </section>
  );
}

export interface BlinkProps {
  className: string;
  keyframes: Keyframe[];
  /** One blink, in milliseconds. */
  duration: number;
  style?: CSSProperties;
}

/**
 * A streaming cursor. It blinks by the Web Animations API: run as a CSS
 * animation, each cursor had the page restyled several times a second on
 * the main thread all the while an answer streams; this one the compositor
 * runs alone.
 */
export function BlinkingCursor({ className, keyframes, duration, style }: BlinkProps) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const blink = ref.current?.animate?.(keyframes, { duration, iterations: Infinity });
    return () => blink?.cancel();
  }, [keyframes, duration]);
  return <span ref={ref} className={className} style={style} />;
}
