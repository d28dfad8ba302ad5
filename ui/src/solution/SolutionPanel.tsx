// The finished solution: its sections in the panel's order, with the
// "Solution Ready" badge, "Copy All" and the pass counter at the top right.
import type { ReactNode, Ref } from "react";
import type { MarkdownContentProps } from "../content/MarkdownContent";
import { HoverTooltip } from "../widgets/HoverTooltip";
import { CheckIcon, CopyIcon } from "../widgets/icons";
import { AnswerScroll, SOLUTION_PANEL_CLASS } from "./AnswerScroll";
import { AnswerSections } from "./AnswerSections";
import type { GeneratedSolution } from "../shell/types/solution";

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
export function SolutionSections({ solution, ...props }: SolutionSectionsProps) {
  return <AnswerSections mode={solution.type === "coding" ? "coding" : "system-design"} solution={solution} {...props} />;
}
