import { memo, type ComponentType } from "react";
import { CodeBlock } from "../content/CodeBlock";
import { MarkdownContent, type MarkdownContentProps } from "../content/MarkdownContent";
import { rem } from "../widgets/rem";
import { BulletList, DeepDiveList, EvolutionList, ReliabilityList, type StructuredListProps } from "./lists";
import { BlinkingCursor, SectionFrame, SectionHeading, type StreamingProps } from "./SectionFrame";
import type { DesignSectionKey } from "./sections";
import { asText, ensureBullets as bulleted, stripFirstFence, textItems } from "./text";

export interface DesignSectionProps {
  sectionName: DesignSectionKey;
  label: string;
  /** A text, a list of texts or a list of records. */
  content: unknown;
  fontSize: number;
  codeTheme: string;
  isFirst: boolean;
  diagramDirection?: MarkdownContentProps["diagramDirection"];
  themeKey?: string;
  /** Drawn as a code block in this language. */
  codeLanguage?: string;
  /** A text gets a bullet on every line. */
  ensureBullets?: boolean;
  /** A list of records drawn by the section's own list renderer. */
  structured?: boolean;
  streamingProps?: StreamingProps;
}

// Shown for the first half of each second.
const CURSOR_BLINK: Keyframe[] = [{ opacity: 1 }, { opacity: 1, offset: 0.5 }, { opacity: 0, offset: 0.5 }, { opacity: 0 }];
const cursor = <BlinkingCursor className="design-streaming-cursor" keyframes={CURSOR_BLINK} duration={1000} />;

const LIST_RENDERERS: Partial<Record<DesignSectionKey, ComponentType<StructuredListProps>>> = {
  deep_dives: DeepDiveList,
  reliability_operations: ReliabilityList,
  evolution_scaling: EvolutionList,
};

// Sections that open a major part of the answer: a rule and more space above.
const MAJOR_PARTS: ReadonlySet<DesignSectionKey> = new Set(["functional_requirements", "data_model", "deep_dives"]);

function Body({ sectionName, content, fontSize, codeTheme, diagramDirection, themeKey, codeLanguage, ensureBullets, structured }: DesignSectionProps) {
  const ListRenderer = LIST_RENDERERS[sectionName];
  if (Array.isArray(content)) {
    if (structured && ListRenderer && content.length > 0) {
      return <ListRenderer items={content} fontSize={fontSize} codeTheme={codeTheme} />;
    }
    return <BulletList items={textItems(content)} fontSize={fontSize} codeTheme={codeTheme} />;
  }
  const text = asText(content);
  if (codeLanguage) {
    return (
      <div style={{ padding: rem(6), background: "var(--bg-highlight-effective)", borderRadius: rem(6) }}>
        <CodeBlock
          code={stripFirstFence(text)}
          language={codeLanguage}
          theme={codeTheme}
          fontSize={fontSize}
          showLineNumbers={false}
          background="var(--bg-secondary-effective)"
        />
      </div>
    );
  }
  return (
    <MarkdownContent
      content={ensureBullets ? bulleted(text) : text}
      fontSize={fontSize}
      diagramDirection={diagramDirection}
      codeTheme={codeTheme}
      themeKey={themeKey}
    />
  );
}

/** One section of a system-design answer. */
export const DesignSection = memo(function DesignSection(props: DesignSectionProps) {
  const { sectionName, label, fontSize, isFirst, streamingProps } = props;
  const major = MAJOR_PARTS.has(sectionName) && !isFirst;
  return (
    <SectionFrame
      sectionName={sectionName}
      heading={<SectionHeading label={label} fontSize={fontSize} isFirst={isFirst || major} design />}
      streamingProps={streamingProps}
      cursor={cursor}
      style={major ? { marginTop: rem(24), borderTop: "1px solid var(--theme-border)", paddingTop: rem(24) } : undefined}
      bodyStyle={{ paddingLeft: rem(13), paddingRight: rem(12) }}
    >
      <Body {...props} />
    </SectionFrame>
  );
});
