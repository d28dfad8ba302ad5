import { memo, useMemo, useRef, useState, type CSSProperties } from "react";
import type { PrismTheme, Token } from "prism-react-renderer";
import { CopyButton, useCopyFeedback } from "../widgets/CopyButton";
import { rem } from "../widgets/rem";
import { useSliced } from "../widgets/sliced";
import { useWheelToPage } from "../widgets/wheel";
import { createCodeRows, type CodeChunk, type CodeRows } from "./codeRows";
import { codeTheme, grammarName } from "./highlight";
import { cutText, CutNote, type Cut } from "./limits";
import "./content.css";

export interface CodeBlockProps {
  code: string;
  /** A code-language key; anything else is highlighted as plain text. */
  language: string;
  /** A code theme key; anything else uses One Dark. */
  theme: string;
  fontSize?: number;
  showLineNumbers?: boolean;
  background?: string;
}

// A code text that grows is drawn this much more per task after a jump.
const SLICE_CHARS = 8192;
// Longer blocks skip their chunks out of sight.
const LONG_BLOCK_CHUNKS = 4;

type StyleOf = (token: Token) => CSSProperties | undefined;

interface Looks {
  /** A row's style: the scheme's plain colours. */
  plain: CSSProperties;
  styleOf: StyleOf;
}

// A token's style from the scheme: the styles of its types merged in order,
// the scheme's plain look for plain text (which the row already has).
function looksOf(scheme: PrismTheme, language: string): Looks {
  const dict: Record<string, CSSProperties> = {};
  for (const { types, style, languages } of scheme.styles) {
    if (languages && !languages.includes(language)) continue;
    for (const type of types) dict[type] = { ...dict[type], ...(style as CSSProperties) };
  }
  const plain: CSSProperties = { ...(scheme.plain as CSSProperties), backgroundColor: undefined };
  const cache = new Map<string, CSSProperties | undefined>();
  const EMPTY: CSSProperties = { display: "inline-block" };
  return {
    plain,
    styleOf({ types, empty }) {
      if (types.length === 1 && types[0] === "plain") return empty ? EMPTY : undefined;
      const key = empty ? `${types.join(" ")} empty` : types.join(" ");
      if (!cache.has(key)) {
        cache.set(key, types.length === 1 && empty === undefined ? dict[types[0]] : Object.assign(empty ? { ...EMPTY } : {}, ...types.map((t) => dict[t])));
      }
      return cache.get(key);
    },
  };
}

const NUMBER: CSSProperties = {
  display: "inline-block",
  width: "var(--code-number-width)",
  marginRight: "1em",
  textAlign: "right",
  opacity: 0.5,
  userSelect: "none",
};

// A chunk of rows is drawn once: settled chunks do not change as the text
// grows. In a long block, out of sight its rows are neither laid out nor
// painted (the page keeps its size, which the rows give while the code's
// font is monospaced), so a long block costs a frame no more than a short
// one. A short block, every real answer's, is drawn as it always was.
const Chunk = memo(function Chunk({ chunk, looks, numbers, long }: { chunk: CodeChunk; looks: Looks; numbers: boolean; long: boolean }) {
  const width = numbers ? `calc(var(--code-number-width) + 1em + ${chunk.columns}ch)` : `${chunk.columns}ch`;
  return (
    <div
      className={long ? "code-chunk code-chunk--skipped" : "code-chunk"}
      style={long ? { containIntrinsicSize: `auto ${width} auto ${chunk.rows.length * 1.5}em` } : undefined}
    >
      {chunk.rows.map((row, i) => (
        <div key={i} className="token-line" style={looks.plain}>
          {numbers && <span style={NUMBER}>{chunk.first + i + 1}</span>}
          {row.map((token, key) => (
            <span key={key} className={`token ${token.types.join(" ")}`} style={looks.styleOf(token)}>
              {token.content}
            </span>
          ))}
        </div>
      ))}
    </div>
  );
});

/** The rows of a growing code text, highlighted on from the last call, in slices after a jump. */
function useRows(text: string, language: string): CodeRows {
  const state = useRef<{ language: string; rows: (text: string) => CodeRows; drawn: string } | null>(null);
  if (state.current?.language !== language) state.current = { language, rows: createCodeRows(language), drawn: "" };
  const s = state.current;
  const fresh = !text.startsWith(s.drawn);
  const drawn = useSliced(text.length, fresh, SLICE_CHARS);
  // A slice ends at a line break, so that only whole lines wait.
  const end = drawn >= text.length ? text.length : Math.max(text.lastIndexOf("\n", drawn) + 1, Math.min(text.length, drawn));
  const shown = text.slice(0, end);
  s.drawn = shown;
  return useMemo(() => s.rows(shown), [s, shown]);
}

/** Highlighted code with optional line numbers and a copy button. */
export function CodeBlock({ code, language, theme, fontSize = 12, showLineNumbers = true, background }: CodeBlockProps) {
  const [hovered, setHovered] = useState(false);
  const { state, copy } = useCopyFeedback();
  // Code scrolls sideways; a mostly vertical wheel over it scrolls the page.
  const box = useRef<HTMLDivElement>(null);
  useWheelToPage(box);
  const trimmed = useMemo(() => code.trim(), [code]);
  const cut: Cut = useMemo(() => cutText(trimmed), [trimmed]);
  const grammar = grammarName(language);
  const rows = useRows(cut.shown, grammar);
  const scheme = codeTheme(theme);
  const looks = useMemo(() => looksOf(scheme, grammar), [scheme, grammar]);
  // The window's background opacity shows through the scheme's own background.
  const schemeBackground = scheme.plain.backgroundColor ?? scheme.plain.background ?? "transparent";
  const fill = background ?? `color-mix(in srgb, ${schemeBackground} calc(var(--bg-opacity) * 100%), transparent)`;
  const numberWidth = Math.max(2, String(rows.rowCount).length);

  return (
    <div
      className="smooth-expand"
      style={{ position: "relative", borderRadius: rem(4) }}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <div
        ref={box}
        className="scrollable-diagram"
        style={{
          overflowX: "auto",
          color: scheme.plain.color,
          background: fill,
          fontFamily: "var(--font-mono)",
          fontSize: rem(fontSize),
          lineHeight: 1.5,
          padding: rem(8),
          borderRadius: rem(4),
        }}
      >
        <pre
          style={{ fontFamily: "inherit", whiteSpace: "pre", width: "max-content", minWidth: "100%", ["--code-number-width" as string]: `${numberWidth}em` }}
        >
          {rows.chunks.map((chunk) => (
            <Chunk key={chunk.first} chunk={chunk} looks={looks} numbers={showLineNumbers} long={rows.chunks.length > LONG_BLOCK_CHUNKS} />
          ))}
        </pre>
      </div>
      {cut.cut && <CutNote />}
      <CopyButton state={state} onCopy={() => copy(trimmed)} tooltip="Copy code" hovered={hovered} />
    </div>
  );
}
