import { memo } from "react";
import { CodeBlock } from "../content/CodeBlock";
import { MarkdownContent } from "../content/MarkdownContent";
import { rem } from "../widgets/rem";
import { BulletList } from "./lists";
import { BlinkingCursor, SectionFrame, SectionHeading, scaled, type StreamingProps } from "./SectionFrame";
import type { CodingSectionKey } from "./sections";
import { asText } from "./text";

export interface CodingSectionProps {
  sectionName: CodingSectionKey;
  label: string;
  fontSize: number;
  isFirst: boolean;
  streamingProps?: StreamingProps;
  /** "code": the code and its language. */
  code?: string;
  codeLanguage?: string;
  /** "complexity": the time and space analysis, as far as it has arrived. */
  complexity?: unknown;
  /** The bullet sections. */
  items?: string[];
  codeTheme?: string;
}

function ComplexityLines({ complexity, fontSize, codeTheme }: { complexity: unknown; fontSize: number; codeTheme: string }) {
  const c = complexity && typeof complexity === "object" ? (complexity as Record<string, unknown>) : {};
  const line = (label: string, value: unknown, explanation: unknown) => (
    <>
      {typeof value === "string" && (
        <div>
          {label}
          <strong style={{ fontWeight: 700 }}>{value}</strong>
        </div>
      )}
      {typeof explanation === "string" && (
        // The Markdown draws in the text colour; here it is the secondary one.
        <div style={{ marginLeft: rem(12), marginBottom: rem(8), ["--theme-text" as string]: "var(--theme-text-secondary)" }}>
          <MarkdownContent content={explanation} inline fontSize={fontSize - 1} codeTheme={codeTheme} />
        </div>
      )}
    </>
  );
  return (
    <div style={{ fontSize: scaled(fontSize) }}>
      {line("Time complexity: ", c.time, c.time_explanation)}
      {line("Space complexity: ", c.space, c.space_explanation)}
    </div>
  );
}

// Fades to faint and back every two seconds.
const EASE = "cubic-bezier(0.4, 0, 0.6, 1)";
const CURSOR_BLINK: Keyframe[] = [
  { opacity: 1, easing: EASE },
  { opacity: 0.15, offset: 0.4, easing: EASE },
  { opacity: 0.15, offset: 0.6, easing: EASE },
  { opacity: 1 },
];
const cursor = (
  <BlinkingCursor className="streaming-cursor" keyframes={CURSOR_BLINK} duration={2000} style={{ position: "absolute", right: rem(8), bottom: rem(8) }} />
);

/** One section of a coding solution: code, complexity or a bullet list. */
export const CodingSection = memo(function CodingSection({
  sectionName,
  label,
  fontSize,
  isFirst,
  streamingProps,
  code,
  codeLanguage = "python",
  complexity,
  items,
  codeTheme = "oneDark",
}: CodingSectionProps) {
  let body;
  if (sectionName === "code") {
    body = <CodeBlock code={asText(code)} language={codeLanguage} theme={codeTheme} fontSize={fontSize} showLineNumbers />;
  } else if (sectionName === "complexity") {
    body = <ComplexityLines complexity={complexity} fontSize={fontSize} codeTheme={codeTheme} />;
  } else {
    body = <BulletList items={items ?? []} fontSize={fontSize} codeTheme={codeTheme} />;
  }
  return (
    <SectionFrame
      sectionName={sectionName}
      heading={<SectionHeading label={label} fontSize={fontSize} isFirst={isFirst} />}
      streamingProps={streamingProps}
      cursor={cursor}
    >
      {body}
    </SectionFrame>
  );
});
