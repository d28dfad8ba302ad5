import { memo, useMemo } from "react";
import { DiagramPlaceholder } from "../diagram/DiagramPlaceholder";
import { DiagramView } from "../diagram/DiagramView";
import { rem } from "../widgets/rem";
import { splitContentBlocks, type ContentBlock } from "./blocks";
import { CodeBlock } from "./CodeBlock";
import { renderMarkdown } from "./markdown";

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

// Unchanged blocks are not converted again while a text streams in.
const MarkdownText = memo(function MarkdownText({ content }: { content: string }) {
  const html = useMemo(() => renderMarkdown(content), [content]);
  return <div className="formatted-markdown" style={{ color: "var(--theme-text)" }} dangerouslySetInnerHTML={{ __html: html }} />;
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
  const blocks = useMemo(() => splitContentBlocks(content), [content]);
  return (
    <div
      style={{
        fontSize: rem(fontSize),
        ...(inline ? { display: "inline-block", verticalAlign: "top", maxWidth: "100%" } : {}),
      }}
    >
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
    </div>
  );
}
