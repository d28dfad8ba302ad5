import { memo, useMemo, useRef, type Ref } from "react";
import { AnswerScroll } from "./AnswerScroll";
import type { MarkdownContentProps } from "../content/MarkdownContent";
import type { Mode } from "../shell/types/settings";
import { rem } from "../widgets/rem";
import { CodingSection } from "./CodingSection";
import { DesignSection } from "./DesignSection";
import { GroupHeading } from "./GroupHeading";
import {
  CURSOR_SECTIONS,
  DESIGN_SECTION_LOOKS,
  SECTION_ORDER,
  SECTION_TITLES,
  visibleSections,
  type CodingSectionKey,
  type DesignSectionKey,
} from "./sections";
import { createStreamedRecordTracker } from "./streamedRecord";
import { useBreathing } from "./SectionFrame";
import { textItems } from "./text";

type Direction = MarkdownContentProps["diagramDirection"];

export interface StreamingSolutionViewProps {
  /** The revealed text of the answer so far. */
  streamingContent: string;
  mode: Mode;
  codeLanguage?: string;
  codeTheme?: string;
  fontSize?: number;
  /** Handed the scrolling container. */
  containerRef?: Ref<HTMLDivElement>;
  diagramDirection?: Direction;
  themeKey?: string;
}

interface Look {
  fontSize: number;
  codeTheme: string;
  isFirst: boolean;
  isStreaming: boolean;
}

// Each section is drawn again only when its own value or look changes; the
// tracker keeps unchanged values as the same objects.
const StreamedCodingSection = memo(function StreamedCodingSection({
  name,
  value,
  codeLanguage,
  ...look
}: Look & { name: CodingSectionKey; value: unknown; codeLanguage: string }) {
  const streamingProps = { isSSS: CURSOR_SECTIONS.has(name), isStreaming: look.isStreaming };
  const common = { sectionName: name, label: SECTION_TITLES[name], fontSize: look.fontSize, isFirst: look.isFirst, codeTheme: look.codeTheme, streamingProps };
  if (name === "code") return <CodingSection {...common} code={value as string} codeLanguage={codeLanguage} />;
  if (name === "complexity") return <CodingSection {...common} complexity={value} />;
  return <CodingSection {...common} items={textItems(value)} />;
});

const StreamedDesignSection = memo(function StreamedDesignSection({
  name,
  value,
  diagramDirection,
  themeKey,
  ...look
}: Look & { name: DesignSectionKey; value: unknown; diagramDirection?: Direction; themeKey?: string }) {
  const { band, codeLanguage, ensureBullets, structured, diagram } = DESIGN_SECTION_LOOKS[name] ?? {};
  return (
    <>
      {band && <GroupHeading label={band} fontSize={look.fontSize} />}
      <DesignSection
        sectionName={name}
        label={SECTION_TITLES[name]}
        content={value}
        fontSize={look.fontSize}
        codeTheme={look.codeTheme}
        isFirst={look.isFirst}
        themeKey={themeKey}
        codeLanguage={codeLanguage}
        ensureBullets={ensureBullets}
        structured={structured}
        diagramDirection={diagram ? diagramDirection : undefined}
        streamingProps={{ isSSS: CURSOR_SECTIONS.has(name), isStreaming: look.isStreaming }}
      />
    </>
  );
});

function WritingPlaceholder({ length }: { length: number }) {
  const breathing = useBreathing<HTMLDivElement>();
  return (
    <div
      ref={breathing}
      className="streaming-breathing"
      role="status"
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: rem(12),
        color: "var(--theme-text-secondary)",
        fontSize: "var(--fs-sm)",
      }}
    >
      <div className="capture-spinner" aria-hidden />
      <div>
        Writing... {Math.round(length / 1024)}KB
      </div>
    </div>
  );
}

export type StreamedAnswerProps = Omit<StreamingSolutionViewProps, "containerRef">;

/** An answer drawn section by section while it streams in. */
export function StreamingSolutionView({ containerRef, ...props }: StreamingSolutionViewProps) {
  return (
    <AnswerScroll containerRef={containerRef}>
      <StreamedAnswer {...props} />
    </AnswerScroll>
  );
}

/** The streamed answer's sections (or the placeholder before any), for a scroll box around them. */
export function StreamedAnswer({
  streamingContent,
  mode,
  codeLanguage = "python",
  codeTheme = "oneDark",
  fontSize = 12,
  diagramDirection,
  themeKey,
}: StreamedAnswerProps) {
  const tracker = useRef<ReturnType<typeof createStreamedRecordTracker> | null>(null);
  tracker.current ??= createStreamedRecordTracker();
  const { record, complete } = useMemo(() => tracker.current!(streamingContent, mode), [streamingContent, mode]);

  if (!record) return <WritingPlaceholder length={streamingContent.length} />;

  const order = SECTION_ORDER[mode] ?? SECTION_ORDER.coding;
  const fields = record as Record<string, unknown>;
  const taken = visibleSections(order, fields);
  const isStreaming = !complete;

  return (
    <>
      {taken.map((name, i) => {
        const look = { fontSize, codeTheme, isFirst: i === 0, isStreaming };
        return record.type === "coding" ? (
          <StreamedCodingSection key={name} name={name as CodingSectionKey} value={fields[name]} codeLanguage={codeLanguage} {...look} />
        ) : (
          <StreamedDesignSection
            key={name}
            name={name as DesignSectionKey}
            value={fields[name]}
            diagramDirection={diagramDirection}
            themeKey={themeKey}
            {...look}
          />
        );
      })}
    </>
  );
}
