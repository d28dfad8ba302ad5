// An answer's sections, streamed or finished, drawn by one component: when
// the finished record takes the streamed answer over, each section is the
// same element as before, so what was drawn stays drawn and only what
// differs is drawn again (the streaming looks go, a hidden section goes).
import { memo, useMemo, useRef } from "react";
import type { MarkdownContentProps } from "../content/MarkdownContent";
import type { Mode } from "../shell/types/settings";
import type { GeneratedSolution } from "../shell/types/solution";
import { rem } from "../widgets/rem";
import { CodingSection } from "./CodingSection";
import { DesignSection } from "./DesignSection";
import { GroupHeading } from "./GroupHeading";
import { useBreathing } from "./SectionFrame";
import {
  CURSOR_SECTIONS,
  DESIGN_SECTION_LOOKS,
  DESIGN_SECTION_ORDER,
  SECTION_ORDER,
  SECTION_TITLES,
  visibleSections,
  type CodingSectionKey,
  type DesignSectionKey,
  type SectionKey,
} from "./sections";
import { createStreamedRecordTracker, shareUnchanged } from "./streamedRecord";
import { textItems } from "./text";

type Direction = MarkdownContentProps["diagramDirection"];

/** How the sections look. */
export interface AnswerLooks {
  codeLanguage?: string;
  codeTheme?: string;
  fontSize?: number;
  diagramDirection?: Direction;
  themeKey?: string;
}

export interface AnswerSectionsProps extends AnswerLooks {
  mode: Mode;
  /** The revealed text of the answer while it streams in. */
  streamingContent?: string;
  /** The finished answer; it takes the streamed one over. */
  solution?: GeneratedSolution | null;
  /** "clean" hides a finished coding answer's explanation, edge cases and assumptions. */
  displayedVerbosity?: string;
}

// One section's place: drawn again only when its own value or look changes.
interface SlotProps {
  kind: "coding" | "design";
  name: SectionKey;
  value: unknown;
  isFirst: boolean;
  /** The group band before the section (design). */
  band: boolean;
  /** The section itself; a finished design answer leaves out empty optional ones, but not their band. */
  shown: boolean;
  /** Streaming: whether the record is still coming in; undefined once finished. */
  streaming: boolean | undefined;
  fontSize: number;
  codeTheme: string;
  codeLanguage: string;
  diagramDirection?: Direction;
  themeKey?: string;
}

const Slot = memo(function Slot({ kind, name, value, isFirst, band, shown, streaming, fontSize, codeTheme, codeLanguage, diagramDirection, themeKey }: SlotProps) {
  const streamingProps = streaming === undefined ? undefined : { isSSS: CURSOR_SECTIONS.has(name), isStreaming: streaming };
  if (kind === "coding") {
    const key = name as CodingSectionKey;
    const common = { sectionName: key, label: SECTION_TITLES[key], fontSize, isFirst, codeTheme, streamingProps };
    if (key === "code") return <CodingSection {...common} code={value as string} codeLanguage={codeLanguage} />;
    if (key === "complexity") return <CodingSection {...common} complexity={value} />;
    return <CodingSection {...common} items={textItems(value)} />;
  }
  const key = name as DesignSectionKey;
  const look = DESIGN_SECTION_LOOKS[key] ?? {};
  return (
    <>
      {band && look.band && <GroupHeading label={look.band} fontSize={fontSize} />}
      {shown && (
        <DesignSection
          sectionName={key}
          label={SECTION_TITLES[key]}
          content={value}
          fontSize={fontSize}
          codeTheme={codeTheme}
          isFirst={isFirst}
          themeKey={themeKey}
          codeLanguage={look.codeLanguage}
          ensureBullets={look.ensureBullets}
          structured={look.structured}
          diagramDirection={look.diagram ? diagramDirection : undefined}
          streamingProps={streamingProps}
        />
      )}
    </>
  );
});

type Place = Pick<SlotProps, "name" | "value" | "isFirst" | "band" | "shown">;

const nonEmpty = (value: unknown) => (Array.isArray(value) || typeof value === "string") && value.length > 0;

// Design sections the finished panel draws only when they hold something.
const OPTIONAL_DESIGN: ReadonlySet<DesignSectionKey> = new Set(["out_of_scope", "assumptions", "deep_dives", "reliability_operations", "evolution_scaling"]);

/** The places of a finished answer, in the panel's order. */
function finishedPlaces(solution: GeneratedSolution, displayedVerbosity: string): Place[] {
  const record = solution as unknown as Record<SectionKey, unknown>;
  if (solution.type === "coding") {
    const extras = (["explanation", "edge_cases", "assumptions"] as const).filter((key) => displayedVerbosity !== "clean" && nonEmpty(record[key]));
    return (["code", "complexity", ...extras] as const).map((name, i) => ({ name, value: record[name], isFirst: i === 0, band: false, shown: true }));
  }
  return DESIGN_SECTION_ORDER.map((name, i) => ({
    name,
    value: record[name],
    isFirst: i === 0,
    band: true,
    shown: !OPTIONAL_DESIGN.has(name) || nonEmpty(record[name]),
  }));
}

/** The places of a record still streaming in: the sections it can show yet. */
function streamedPlaces(record: Record<string, unknown>, mode: Mode): Place[] {
  const order = SECTION_ORDER[mode] ?? SECTION_ORDER.coding;
  return visibleSections(order, record).map((name, i) => ({ name, value: record[name], isFirst: i === 0, band: true, shown: true }));
}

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

/** The answer's sections (or, before any, the placeholder), for a scroll box around them. */
export function AnswerSections({
  mode,
  streamingContent = "",
  solution: finished,
  displayedVerbosity = "normal",
  codeLanguage = "python",
  codeTheme = "oneDark",
  fontSize = 12,
  diagramDirection,
  themeKey,
}: AnswerSectionsProps) {
  const tracker = useRef<ReturnType<typeof createStreamedRecordTracker> | null>(null);
  tracker.current ??= createStreamedRecordTracker();
  // Once finished, the streamed text is no longer read.
  const text = finished ? null : streamingContent;
  const streamed = useMemo(() => (text === null ? null : tracker.current!(text, mode)), [text, mode]);
  const last = useRef(streamed);
  if (streamed) last.current = streamed;
  // The finished record with each part the streamed one already had kept as
  // that part: those parts are not drawn again.
  const solution = useMemo(() => finished && shareUnchanged(last.current?.record, finished), [finished]);

  let kind: SlotProps["kind"];
  let places: Place[];
  let streaming: boolean | undefined;
  if (finished && solution) {
    kind = solution.type === "coding" ? "coding" : "design";
    places = finishedPlaces(solution, displayedVerbosity);
  } else {
    const record = streamed?.record;
    if (!record) return <WritingPlaceholder length={streamingContent.length} />;
    kind = record.type === "coding" ? "coding" : "design";
    places = streamedPlaces(record as Record<string, unknown>, mode);
    streaming = !streamed.complete;
  }
  const looks = { fontSize, codeTheme, codeLanguage, diagramDirection, themeKey, streaming };
  return (
    <>
      {places.map((place) => (
        <Slot key={place.name} kind={kind} {...place} {...looks} />
      ))}
    </>
  );
}
