import { useEffect, useMemo, useRef, useState, type CSSProperties, type HTMLAttributes, type ReactNode } from "react";
import { pageStyleNonce } from "../shell/nonce";
import { CopyButton, useCopyFeedback, type CopyState } from "../widgets/CopyButton";
import { rem } from "../widgets/rem";
import { useWheelToPage } from "../widgets/wheel";
import { readThemeColors } from "./colors";
import { DiagramPlaceholder } from "./DiagramPlaceholder";
import { loadMermaid, mermaidSettings, renderMermaid } from "./mermaid";
import { applyDiagramDirection, emphasizeLabelLines, fixNodeLabels, stripClickDirectives } from "./rewrite";
import { styleNodeShapes } from "./shapes";
import { isDiagramComplete, splitDiagramContent } from "./source";
import { nonceLeadingStyle, scrubDiagramSvg, tuneDiagramSvg } from "./svg";

// Held back after each change, so a diagram still streaming in renders once per pause.
const RENDER_DELAY_MS = 50;

/**
 * The longest diagram text drawn. The library lays a diagram out in one
 * task, in time that grows faster than its size: a real answer's diagrams
 * are a tenth of this, a looping model's could hold the page for seconds.
 */
export const LONGEST_DRAWN_DIAGRAM = 8000;

export interface DiagramViewProps {
  content: string;
  fontSize?: number;
  /** Flowchart direction ("LR", "TB", …) that replaces the diagram's own. */
  direction?: string;
  /** The app theme; a change draws the diagram again in its colours. */
  themeKey?: string;
}

interface RenderState {
  svg: string | null;
  error: boolean;
  /** Not drawn: too large. */
  tooLarge?: boolean;
  incomplete: boolean;
  loading: boolean;
}

const LOADING: RenderState = { svg: null, error: false, incomplete: false, loading: true };

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function elementId(): string {
  return `mermaid-${Date.now()}-${Math.random().toString(36).slice(2, 11)}`;
}

/** A mermaid diagram drawn in the theme's colours, its source on demand, and an ASCII drawing below. */
export function DiagramView({ content, fontSize = 12, direction, themeKey }: DiagramViewProps) {
  const { mermaidCode, asciiContent } = useMemo(() => splitDiagramContent(content), [content]);
  const [render, setRender] = useState<RenderState>(LOADING);
  const [showCode, setShowCode] = useState(false);
  const [retry, setRetry] = useState(0);
  const mermaidCopy = useCopyFeedback();
  const asciiCopy = useCopyFeedback();
  // Label sizes are fixed at render time: a font size change alone draws nothing again.
  const fontSizeRef = useRef(fontSize);
  fontSizeRef.current = fontSize;

  useEffect(() => {
    if (!mermaidCode) return;
    setRender(LOADING);
    // Set when the inputs change or the view goes: a late result is dropped.
    let stale = false;
    const timer = setTimeout(async () => {
      let next: RenderState = { svg: null, error: false, incomplete: false, loading: false };
      if (mermaidCode.length > LONGEST_DRAWN_DIAGRAM) {
        setRender({ ...next, error: true, tooLarge: true });
        return;
      }
      try {
        const mermaid = await loadMermaid();
        if (stale) return;
        const colors = readThemeColors();
        mermaid.initialize(mermaidSettings(colors));
        if (!isDiagramComplete(mermaidCode)) {
          next = { ...next, incomplete: true };
        } else {
          let code = stripClickDirectives(mermaidCode);
          if (direction) code = applyDiagramDirection(code, direction);
          code = styleNodeShapes(emphasizeLabelLines(fixNodeLabels(code)), colors);
          const nonce = pageStyleNonce();
          // The library's drawing and the picture's clean-up each take a
          // task of their own: together they held the page for over 50 ms.
          await nextTask();
          if (stale) return;
          const drawn = await renderMermaid(mermaid, elementId(), code, nonce);
          await nextTask();
          if (stale) return;
          const svg = scrubDiagramSvg(drawn);
          next = { ...next, svg: tuneDiagramSvg(nonceLeadingStyle(svg, nonce), fontSizeRef.current, nonce) };
        }
      } catch (err) {
        if (!stale) console.error("Mermaid render error:", err);
        next = { ...next, error: true };
      }
      if (!stale) setRender(next);
    }, RENDER_DELAY_MS);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [mermaidCode, retry, direction, themeKey]);

  if (!mermaidCode) {
    return (
      <div>
        <Caption>ASCII Diagram:</Caption>
        <Preformatted text={content} fontSize={fontSize} />
      </div>
    );
  }

  const ascii = asciiContent ? (
    <div style={{ marginTop: rem(8) }}>
      <Caption>ASCII Diagram:</Caption>
      <Preformatted
        text={asciiContent}
        fontSize={fontSize}
        copy={{ state: asciiCopy.state, onCopy: () => asciiCopy.copy(asciiContent.trim()), tooltip: "Copy ASCII diagram" }}
      />
    </div>
  ) : null;
  const copyMermaid = {
    state: mermaidCopy.state,
    onCopy: () => mermaidCopy.copy(mermaidCode.trim()),
    tooltip: "Copy mermaid code",
  };

  let body: ReactNode;
  if (render.incomplete || (render.loading && !render.svg)) {
    body = (
      <>
        <Caption>Mermaid Diagram:</Caption>
        <DiagramPlaceholder />
      </>
    );
  } else if (render.error && !showCode) {
    body = (
      <>
        <Caption>Mermaid Diagram:</Caption>
        <div
          role="alert"
          style={{
            display: "flex",
            alignItems: "center",
            justifyContent: "space-between",
            gap: rem(8),
            padding: `${rem(6)} ${rem(10)}`,
            background: "var(--theme-warning-bg)",
            border: "1px solid color-mix(in srgb, var(--theme-warning) 50%, transparent)",
            borderRadius: rem(4),
            color: "var(--theme-warning)",
            fontSize: "var(--fs-sm)",
          }}
        >
          <span>{render.tooLarge ? "⚠ Diagram too large to draw" : "⚠ Mermaid syntax error"}</span>
          <SmallButton onClick={() => setShowCode(true)}>Show Code</SmallButton>
        </div>
        {ascii}
      </>
    );
  } else if (showCode) {
    const failed = render.error;
    body = (
      <>
        <Caption
          action={
            <SmallButton
              onClick={() => {
                setShowCode(false);
                if (!failed) return;
                // Straight to the placeholder, not back to the old error for a frame.
                setRender(LOADING);
                setRetry((n) => n + 1);
              }}
            >
              {failed ? "Retry" : "Show Diagram"}
            </SmallButton>
          }
        >
          Mermaid Diagram:
        </Caption>
        <Preformatted text={mermaidCode} fontSize={fontSize} copy={copyMermaid} />
        {ascii}
      </>
    );
  } else {
    body = (
      <>
        <Caption action={<SmallButton onClick={() => setShowCode(true)}>Show Code</SmallButton>}>Mermaid Diagram:</Caption>
        <Hoverable copy={copyMermaid} style={{ padding: rem(6), background: "var(--theme-bg-highlight)", borderRadius: rem(6) }}>
          <SidewaysBox
            style={{ padding: rem(12), background: "var(--theme-bg-secondary)", borderRadius: rem(4) }}
            dangerouslySetInnerHTML={{ __html: render.svg ?? "" }}
          />
        </Hoverable>
        {ascii}
      </>
    );
  }
  return <div className="diagram-view">{body}</div>;
}

function Caption({ children, action }: { children: ReactNode; action?: ReactNode }) {
  return (
    <div
      style={{
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        gap: rem(8),
        marginBottom: rem(4),
        fontSize: "var(--fs-xs)",
        fontWeight: 600,
        color: "var(--theme-text-secondary)",
      }}
    >
      <span>{children}</span>
      {action}
    </div>
  );
}

function SmallButton({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      style={{
        padding: `${rem(2)} ${rem(8)}`,
        fontSize: "var(--fs-xs)",
        fontWeight: 500,
        color: "var(--theme-text)",
        background: "var(--theme-bg-highlight)",
        border: "1px solid var(--theme-border)",
        borderRadius: rem(4),
        cursor: "pointer",
      }}
    >
      {children}
    </button>
  );
}

interface CopyProps {
  state: CopyState;
  onCopy: () => void;
  tooltip: string;
}

// A block that shows its copy button while the pointer is over it.
function Hoverable({ copy, style, children }: { copy?: CopyProps; style?: CSSProperties; children: ReactNode }) {
  const [hovered, setHovered] = useState(false);
  return (
    <div
      style={{ position: "relative", ...style }}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      {children}
      {copy && <CopyButton {...copy} hovered={hovered} />}
    </div>
  );
}

function Preformatted({ text, fontSize, copy }: { text: string; fontSize: number; copy?: CopyProps }) {
  return (
    <Hoverable copy={copy}>
      <SidewaysBox style={{ borderRadius: rem(4) }}>
        <pre
          style={{
            fontFamily: "var(--font-mono)",
            fontSize: rem(Math.max(8, fontSize - 1)),
            color: "var(--theme-text)",
            background: "var(--theme-bg-secondary)",
            padding: rem(8),
            whiteSpace: "pre",
            width: "max-content",
            minWidth: "100%",
          }}
        >
          {text}
        </pre>
      </SidewaysBox>
    </Hoverable>
  );
}

// A box that scrolls sideways; a mostly vertical wheel over it scrolls the page.
function SidewaysBox({ style, ...props }: HTMLAttributes<HTMLDivElement>) {
  const ref = useRef<HTMLDivElement>(null);
  useWheelToPage(ref);
  return <div ref={ref} className="scrollable-diagram" style={{ overflowX: "auto", ...style }} {...props} />;
}
