import { memo, useLayoutEffect, useMemo, useRef } from "react";
import { DiagramPlaceholder } from "../diagram/DiagramPlaceholder";
import { DiagramView } from "../diagram/DiagramView";
import { rem } from "../widgets/rem";
import { createContentBlockSplitter, type ContentBlock } from "./blocks";
import { CodeBlock } from "./CodeBlock";
import { CutNote, cutText, LONGEST_SHOWN_MARKDOWN } from "./limits";
import { createMarkdownBox } from "./markdownBox";

export interface MarkdownContentProps {
  content: string;
  fontSize?: number;
  /** Sits inline, beside a list bullet. */
  inline?: boolean;
  diagramDirection?: "LR" | "TB" | "RL" | "BT" | "TD";
  codeTheme?: string;
  /** The app theme; diagrams draw again when it changes. */
  themeKey?: string;
}

// The converted text, drawn step by step as it grows (see markdownBox). A
// text alone is drawn in its box without a wrapper, its size and place on the
// box itself: a long list has one such text per item, and each element and
// inline style less is less for the page to restyle.
const MarkdownText = memo(function MarkdownText({ content, fontSize, inline = false }: { content: string; fontSize?: string; inline?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const draw = useRef<((text: string) => void) | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    draw.current ??= createMarkdownBox(el);
    draw.current(content);
  }, [content]);
  return <div ref={box} className={inline ? "formatted-markdown formatted-markdown--inline" : "formatted-markdown"} style={fontSize === undefined ? undefined : { fontSize }} />;
});

// The block's fields as plain values, so an unchanged block is not drawn again.
type BlockProps = Required<Pick<MarkdownContentProps, "fontSize" | "codeTheme">> &
  Pick<MarkdownContentProps, "diagramDirection" | "themeKey"> & {
    kind: ContentBlock["type"];
    content: string;
    language?: string;
  };

const spaced = { margin: `${rem(8)} 0` };

const Block = memo(function Block({ kind, content, language, fontSize, codeTheme, diagramDirection, themeKey }: BlockProps) {
  switch (kind) {
    case "text":
      return <MarkdownText content={content} />;
    case "incomplete-mermaid":
      return <DiagramPlaceholder />;
    case "code":
      return (
        <div style={spaced}>
          {language === "mermaid" ? (
            <DiagramView content={content} fontSize={fontSize} direction={diagramDirection} themeKey={themeKey} />
          ) : (
            <CodeBlock
              code={content}
              language={language ?? "plaintext"}
              theme={codeTheme}
              fontSize={fontSize - 1}
              showLineNumbers={content.split("\n").length > 3}
            />
          )}
        </div>
      );
  }
});

/** A model-written text: Markdown, highlighted code and diagrams. */
export function MarkdownContent({
  content,
  fontSize = 12,
  inline = false,
  diagramDirection,
  codeTheme = "oneDark",
  themeKey,
}: MarkdownContentProps) {
  const cut = useMemo(() => cutText(content, LONGEST_SHOWN_MARKDOWN), [content]);
  // Split on from the last step while the text grows.
  const splitter = useRef<ReturnType<typeof createContentBlockSplitter> | null>(null);
  splitter.current ??= createContentBlockSplitter();
  const blocks = useMemo(() => splitter.current!(cut.shown), [cut.shown]);
  // Most texts (a list's items above all) are one Markdown block: drawn
  // without the blocks' own components, the same looks for less work. A
  // text that grows past the cut keeps its drawn box, not drawn again whole.
  if (blocks.length === 1 && blocks[0].type === "text") {
    return (
      <>
        <MarkdownText content={blocks[0].content} fontSize={rem(fontSize)} inline={inline} />
        {cut.cut && <CutNote />}
      </>
    );
  }
  return (
    <div className={inline ? "formatted-markdown--inline" : undefined} style={{ fontSize: rem(fontSize) }}>
      {blocks.map((block, i) => (
        <Block
          key={i}
          kind={block.type}
          content={block.content}
          language={block.type === "code" ? block.language : undefined}
          fontSize={fontSize}
          codeTheme={codeTheme}
          diagramDirection={diagramDirection}
          themeKey={themeKey}
        />
      ))}
      {cut.cut && <CutNote />}
    </div>
  );
}
