import { memo, useInsertionEffect, useMemo, useRef, useState } from "react";
import { pageStyleNonce } from "../shell/nonce";
import { CopyButton, useCopyFeedback } from "../widgets/CopyButton";
import { rem } from "../widgets/rem";
import { useSliced } from "../widgets/sliced";
import { useWheelToPage } from "../widgets/wheel";
import { codeLooks, digitsClass, digitsOf, digitsRules, type CodeLooks } from "./codeLooks";
import { createCodeRows, type CodeChunk, type CodeRows } from "./codeRows";
import { codeTheme, grammarName } from "./highlight";
import { cutText, CutNote, type Cut } from "./limits";
import { useChunkDigits } from "./lineDigits";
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

// Each looks' rules go into the page once, with the page's style nonce; the
// line numbers' widths with the first.
const injectedLooks = new Set<string>();
function useLooksRules(looks: CodeLooks) {
  useInsertionEffect(() => {
    if (injectedLooks.has(looks.className)) return;
    const el = document.createElement("style");
    const nonce = pageStyleNonce();
    if (nonce) el.nonce = nonce;
    el.textContent = injectedLooks.size === 0 ? `${digitsRules()}\n${looks.css}` : looks.css;
    injectedLooks.add(looks.className);
    document.head.appendChild(el);
  }, [looks]);
}

// A chunk of rows is drawn once: settled chunks do not change as the text
// grows. In a long block, out of sight its rows are neither laid out nor
// painted (the page keeps its size, which the rows give while the code's
// font is monospaced), so a long block costs a frame no more than a short
// one. A short block, every real answer's, is drawn as it always was.
// Rows and tokens carry classes only, styled by their looks' rules (a style
// attribute on every token costs the page a parse and a match each). A
// skipped chunk guesses its width from its own last line number. Each chunk
// carries the line numbers' width (`digits`), which a long block's growing
// into more digits changes a few chunks at a time (see lineDigits.ts).
const Chunk = memo(function Chunk({ chunk, looks, numbers, long, digits }: { chunk: CodeChunk; looks: CodeLooks; numbers: boolean; long: boolean; digits: number }) {
  const width = numbers ? `calc(${digitsOf(chunk.first + chunk.rows.length) + 1}em + ${chunk.columns}ch)` : `${chunk.columns}ch`;
  return (
    <div
      className={`code-chunk${long ? " code-chunk--skipped" : ""}${numbers ? ` ${digitsClass(digits)}` : ""}`}
      style={long ? { containIntrinsicSize: `auto ${width} auto ${chunk.rows.length * 1.5}em` } : undefined}
    >
      {chunk.rows.map((row, i) => (
        <div key={i} className="token-line">
          {numbers && <span className="code-number">{chunk.first + i + 1}</span>}
          {row.map((token, key) => (
            <span key={key} className={looks.classOf(token)} style={looks.styleOf(token)}>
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
  const long = rows.chunks.length > LONG_BLOCK_CHUNKS;
  const pre = useRef<HTMLPreElement>(null);
  const firsts = useMemo(() => rows.chunks.map((chunk) => chunk.first), [rows]);
  const digitsOfChunk = useChunkDigits(firsts, rows.rowCount, long, pre);
  const scheme = codeTheme(theme);
  const looks = codeLooks(scheme, grammar);
  useLooksRules(looks);
  // The window's background opacity shows through the scheme's own background.
  const schemeBackground = scheme.plain.backgroundColor ?? scheme.plain.background ?? "transparent";
  const fill = background ?? `color-mix(in srgb, ${schemeBackground} calc(var(--bg-opacity) * 100%), transparent)`;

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
          ref={pre}
          className={looks.className}
          style={{ fontFamily: "inherit", whiteSpace: "pre", width: "max-content", minWidth: "100%" }}
        >
          {rows.chunks.map((chunk) => (
            <Chunk key={chunk.first} chunk={chunk} looks={looks} numbers={showLineNumbers} long={long} digits={showLineNumbers ? digitsOfChunk(chunk.first) : 0} />
          ))}
        </pre>
      </div>
      {cut.cut && <CutNote />}
      <CopyButton state={state} onCopy={() => copy(trimmed)} tooltip="Copy code" hovered={hovered} />
    </div>
  );
}
