import { useLayoutEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { rem } from "../widgets/rem";
import { steppedFade, type Bezier } from "./steppedFade";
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
  const breathing = useBreathing<HTMLElement>(streaming);
  return (
    <section ref={breathing} data-section={sectionName} className={streaming ? "streaming-breathing" : undefined} style={style}>
      {heading}
      <div className={streaming ? "streaming-content" : undefined} style={{ position: "relative", ...bodyStyle }}>
        {children}
        {streamingProps?.isSSS && streamingProps.isStreaming && cursor}
      </div>
    </section>
  );
}

// The streaming looks run by the Web Animations API: as CSS animations, each
// had the page restyled on the main thread several times a second all the
// while an answer streams. A web view that does not composite them still
// repaints for every change of value, so the breathing changes only when the
// level a display shows does.

/** Runs `keyframes` on the ref's element without end while `on`; `id` names the animation. */
export function useEndlessAnimation<T extends HTMLElement>(keyframes: Keyframe[], duration: number, id: string, on = true): RefObject<T | null> {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    if (!on) return;
    const animation = ref.current?.animate?.(keyframes, { duration, iterations: Infinity, id });
    return () => animation?.cancel();
  }, [keyframes, duration, id, on]);
  return ref;
}

const BREATHE_EASE: Bezier = [0.4, 0, 0.6, 1];
// Down to 0.94 and back every six seconds, eased.
const BREATHING: Keyframe[] = [...steppedFade(1, 0.94, BREATHE_EASE, 0, 0.5), ...steppedFade(0.94, 1, BREATHE_EASE, 0.5, 1), { offset: 1, opacity: 1 }];

/** The streaming look of a section or placeholder: it breathes (class "streaming-breathing"). */
export function useBreathing<T extends HTMLElement>(on = true): RefObject<T | null> {
  return useEndlessAnimation<T>(BREATHING, 6000, "streaming-breathe", on);
}

export interface BlinkProps {
  className: string;
  keyframes: Keyframe[];
  /** One blink, in milliseconds. */
  duration: number;
  style?: CSSProperties;
}

/** A streaming cursor. */
export function BlinkingCursor({ className, keyframes, duration, style }: BlinkProps) {
  const ref = useEndlessAnimation<HTMLSpanElement>(keyframes, duration, "streaming-blink");
  return <span ref={ref} className={className} style={style} />;
}
