import { memo, useLayoutEffect, useMemo, useRef } from "react";
import { DiagramPlaceholder } from "../diagram/DiagramPlaceholder";
import { DiagramView } from "../diagram/DiagramView";
import { rem } from "../widgets/rem";
import { createContentBlockSplitter, type ContentBlock } from "./blocks";
import { CodeBlock } from "./CodeBlock";
import { CutNote, cutText, LONGEST_SHOWN_MARKDOWN } from "./limits";
import { renderMarkdown } from "./markdown";
import { createMarkdownChunker } from "./markdownChunks";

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

// The converted text's elements are the box's own children, as one
// conversion of the whole text makes them (the stylesheet treats the last
// of them apart). While the text grows, the chunks that cannot change any
// more stay as they are; only the last one is converted again, and its
// elements are changed in place where they are of the same kind, so the
// box's children change only when a block begins.
const MarkdownText = memo(function MarkdownText({ content }: { content: string }) {
  const box = useRef<HTMLDivElement>(null);
  const state = useRef<{ chunks: ReturnType<typeof createMarkdownChunker>; settled: readonly string[]; open: ChildNode[] } | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    state.current ??= { chunks: createMarkdownChunker(), settled: [], open: [] };
    const s = state.current;
    const { settled, open } = s.chunks(content);
    if (s.settled.length > settled.length || s.settled.some((chunk, i) => settled[i] !== chunk)) {
      el.replaceChildren();
      s.settled = [];
      s.open = [];
    }
    if (settled.length > s.settled.length) {
      // The open chunk's start settled: its nodes go, the settled chunks' come.
      for (const node of s.open) node.remove();
      s.open = [];
      for (let i = s.settled.length; i < settled.length; i++) el.insertAdjacentHTML("beforeend", renderMarkdown(settled[i]));
    }
    if (s.open.length > 0) {
      s.open = patch(el, s.open, parsed(renderMarkdown(open)));
    } else {
      // Nothing to change in place: the text goes in by one parse.
      const before = el.lastChild;
      el.insertAdjacentHTML("beforeend", renderMarkdown(open));
      s.open = [];
      for (let n = before ? before.nextSibling : el.firstChild; n; n = n.nextSibling) s.open.push(n);
    }
    s.settled = settled;
  }, [content]);
  return <div ref={box} className="formatted-markdown" style={{ color: "var(--theme-text)" }} />;
});

const template = typeof document === "undefined" ? null : document.createElement("template");

/** The nodes of an HTML text, not yet in the page. */
function parsed(html: string): ChildNode[] {
  if (!template) return [];
  template.innerHTML = html;
  return [...template.content.childNodes];
}

/**
 * `fresh` in the place of `old` at the end of `box`; the nodes now there.
 * Nodes of the same kind are kept and changed in place, down the tree, so
 * that a growing paragraph or list changes only its last part.
 */
function patch(box: Node, old: ChildNode[], fresh: ChildNode[]): ChildNode[] {
  const out: ChildNode[] = [];
  for (let i = 0; i < fresh.length; i++) {
    const was = old[i];
    const now = fresh[i];
    if (was && was.nodeName === now.nodeName && was.nodeType === now.nodeType) {
      if (was.isEqualNode(now)) {
        // As it was.
      } else if (was instanceof Element && now instanceof Element) {
        for (const name of was.getAttributeNames()) if (!now.hasAttribute(name)) was.removeAttribute(name);
        for (const name of now.getAttributeNames()) if (was.getAttribute(name) !== now.getAttribute(name)) was.setAttribute(name, now.getAttribute(name)!);
        patch(was, [...was.childNodes], [...now.childNodes]);
      } else {
        was.nodeValue = now.nodeValue;
      }
      out.push(was);
    } else {
      if (was) was.replaceWith(now);
      else box.appendChild(now);
      out.push(now);
    }
  }
  for (let i = fresh.length; i < old.length; i++) old[i].remove();
  return out;
}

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
  const style = {
    fontSize: rem(fontSize),
    ...(inline ? { display: "inline-block", verticalAlign: "top", maxWidth: "100%" } : {}),
  };
  // Most texts (a list's items above all) are one Markdown block: drawn
  // without the blocks' own components, the same elements for less work.
  if (blocks.length === 1 && blocks[0].type === "text" && !cut.cut) {
    return (
      <div style={style}>
        <MarkdownText content={blocks[0].content} />
      </div>
    );
  }
  return (
    <div style={style}>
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
