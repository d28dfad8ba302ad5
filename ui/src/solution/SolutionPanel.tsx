// The finished solution: its sections in the panel's order, with the
// "Solution Ready" badge, "Copy All" and the pass counter at the top right.
import type { ReactNode, Ref } from "react";
import type { MarkdownContentProps } from "../content/MarkdownContent";
import { HoverTooltip } from "../widgets/HoverTooltip";
import { CheckIcon, CopyIcon } from "../widgets/icons";
import { AnswerScroll, SOLUTION_PANEL_CLASS } from "./AnswerScroll";
import { CodingSection } from "./CodingSection";
import { DesignSection } from "./DesignSection";
import { GroupHeading } from "./GroupHeading";
import type { GeneratedSolution } from "../shell/types/solution";
import { DESIGN_SECTION_LOOKS, DESIGN_SECTION_ORDER, SECTION_TITLES, type DesignSectionKey } from "./sections";
import { textItems } from "./text";

export type CopyAllState = "idle" | "copied" | "error";

export interface SolutionPanelProps {
  solution: GeneratedSolution;
  /** "clean" hides a coding answer's explanation, edge cases and assumptions. */
  displayedVerbosity: string;
  codeLanguage: string;
  codeTheme: string;
  themeKey?: string;
  diagramDirection?: MarkdownContentProps["diagramDirection"];
  /** Handed the scrolling container. */
  containerRef?: Ref<HTMLDivElement>;
  fontSize?: number;
  iterationCount: number;
  maxIterations: number;
  copyState: CopyAllState;
  onCopyAll: () => void;
}

const nonEmpty = (value: unknown) => (Array.isArray(value) || typeof value === "string") && value.length > 0;

// Design sections drawn only when they hold something.
const OPTIONAL_DESIGN: ReadonlySet<DesignSectionKey> = new Set([
  "out_of_scope",
  "assumptions",
  "deep_dives",
  "reliability_operations",
  "evolution_scaling",
]);

function CodingSections({ solution, displayedVerbosity, codeLanguage, codeTheme, fontSize }: SectionsProps<"coding">) {
  const common = { fontSize, codeTheme };
  const extras = (["explanation", "edge_cases", "assumptions"] as const).filter(
    (key) => displayedVerbosity !== "clean" && nonEmpty(solution[key]),
  );
  return (
    <>
      <CodingSection sectionName="code" label={SECTION_TITLES.code} isFirst code={solution.code} codeLanguage={codeLanguage} {...common} />
      <CodingSection sectionName="complexity" label={SECTION_TITLES.complexity} isFirst={false} complexity={solution.complexity} {...common} />
      {extras.map((key) => (
        <CodingSection key={key} sectionName={key} label={SECTION_TITLES[key]} isFirst={false} items={textItems(solution[key])} {...common} />
      ))}
    </>
  );
}

function DesignSections({ solution, codeTheme, fontSize, themeKey, diagramDirection }: SectionsProps<"system_design">) {
  const record = solution as unknown as Record<DesignSectionKey, unknown>;
  return (
    <>
      {DESIGN_SECTION_ORDER.map((key, i) => {
        const look = DESIGN_SECTION_LOOKS[key] ?? {};
        const shown = !OPTIONAL_DESIGN.has(key) || nonEmpty(record[key]);
        return (
          <span key={key} style={{ display: "contents" }}>
            {look.band && <GroupHeading label={look.band} fontSize={fontSize} />}
            {shown && (
              <DesignSection
                sectionName={key}
                label={SECTION_TITLES[key]}
                content={record[key]}
                fontSize={fontSize}
                codeTheme={codeTheme}
                isFirst={i === 0}
                themeKey={themeKey}
                codeLanguage={look.codeLanguage}
                ensureBullets={look.ensureBullets}
                structured={look.structured}
                diagramDirection={look.diagram ? diagramDirection : undefined}
              />
            )}
          </span>
        );
      })}
    </>
  );
}

type SectionsProps<T extends GeneratedSolution["type"]> = Pick<
  SolutionPanelProps,
  "displayedVerbosity" | "codeLanguage" | "codeTheme" | "themeKey" | "diagramDirection"
> & { solution: Extract<GeneratedSolution, { type: T }>; fontSize: number };

// Badges on the surface colour take the text colour: the semantic text colour
// is the page background, which is unreadable on the surface of a dark theme.
const SURFACE = "var(--theme-surface)";
const badgeClass = (background: string) => `solution-badge${background === SURFACE ? " solution-badge--surface" : ""}`;

function Badge({ background, children }: { background: string; children: ReactNode }) {
  return (
    <span className={badgeClass(background)} style={{ background }}>
      {children}
    </span>
  );
}

const COPY_LOOK: Record<CopyAllState, { background: string; label: string }> = {
  idle: { background: SURFACE, label: "Copy All" },
  copied: { background: "var(--theme-success)", label: "Copied" },
  error: { background: "var(--theme-danger)", label: "Error" },
};

export function SolutionPanel({ containerRef, ...props }: SolutionPanelProps) {
  return (
    <div className={SOLUTION_PANEL_CLASS}>
      <SolutionBadges {...props} />
      <AnswerScroll containerRef={containerRef}>
        <SolutionSections {...props} />
      </AnswerScroll>
    </div>
  );
}

export type SolutionBadgesProps = Pick<SolutionPanelProps, "iterationCount" | "maxIterations" | "copyState" | "onCopyAll">;

/** "Solution Ready", "Copy All" and the pass counter. */
export function SolutionBadges({ iterationCount, maxIterations, copyState, onCopyAll }: SolutionBadgesProps) {
  const maxed = iterationCount >= maxIterations;
  const copy = COPY_LOOK[copyState];
  return (
    <div className="solution-panel__badges">
      <Badge background="var(--theme-success)">Solution Ready</Badge>
      <HoverTooltip content="Copy entire solution">
        <button
          type="button"
          className={`${badgeClass(copy.background)} solution-badge--button`}
          style={{ background: copy.background }}
          onClick={onCopyAll}
        >
          {copyState === "idle" && <CopyIcon size="1em" />}
          {copyState === "copied" && <CheckIcon size="1em" />}
          {copy.label}
        </button>
      </HoverTooltip>
      <Badge background={maxed ? "var(--theme-danger)" : SURFACE}>
        {maxed ? "Max Reached" : `${iterationCount}/${maxIterations}`}
      </Badge>
    </div>
  );
}

export type SolutionSectionsProps = Omit<SolutionPanelProps, keyof SolutionBadgesProps | "containerRef">;

/** The finished solution's sections in the panel's order, for a scroll box around them. */
export function SolutionSections(props: SolutionSectionsProps) {
  const { solution } = props;
  const fontSize = props.fontSize ?? 12;
  return solution.type === "coding" ? (
    <CodingSections {...props} solution={solution} fontSize={fontSize} />
  ) : (
    <DesignSections {...props} solution={solution} fontSize={fontSize} />
  );
}
