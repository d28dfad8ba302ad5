// The content column of the main view and its areas: the job's view (input
// under a spinner, then the streamed answer, then the finished solution's
// panel), the capture preview, the selected-window card. The solution views'
// sections and the action bar have files of their own.
import "./frame.css";
import { Suspense, useEffect, useRef, type CSSProperties, type ReactNode, type Ref } from "react";
import type { WindowInfo } from "../../shell/commands/capture";
import type { Mode } from "../../shell/types/settings";
import { AnswerScroll, SOLUTION_PANEL_CLASS } from "../../solution/AnswerScroll";
import type { SolutionBadgesProps, SolutionSectionsProps } from "../../solution/SolutionPanel";
import { drawPreview } from "./capturePreview";
import { AnswerSections, SolutionBadges } from "./solutionViews";
import { rem } from "../../widgets/rem";
import type { AppState } from "../../model/state";

export interface ColumnLayout {
  top: number;
  side: number;
  bottom: number;
  alignTop: boolean;
}

/** Where the column sits (design pixels) for the state on screen. */
export function columnLayout(s: AppState, updateStrip: boolean): ColumnLayout {
  const solution = s.workflowState === "Solution";
  const streaming = s.workflowState === "Processing" && s.isGenerating && s.streamingContent !== "";
  return {
    top: (solution ? 44 : 48) + (updateStrip ? 28 : 0),
    side: solution || streaming ? 15 : 50,
    bottom: solution ? 35 : 50,
    alignTop: !!s.capturedImage || !!s.clipboardText || s.workflowState !== "Capture",
  };
}

export function ContentColumn({ layout, children }: { layout: ColumnLayout; children: ReactNode }) {
  const style: CSSProperties = {
    top: rem(layout.top),
    left: rem(layout.side),
    right: rem(layout.side),
    bottom: rem(layout.bottom),
    justifyContent: layout.alignTop ? "flex-start" : "center",
  };
  return (
    <main className="content-column" style={style}>
      {children}
    </main>
  );
}

const CLIPBOARD_PREVIEW_CHARS = 500;

/** The first 500 characters of the clipboard text, "..." when cut. */
export function clipboardPreview(text: string): string {
  return text.length > CLIPBOARD_PREVIEW_CHARS ? `${text.slice(0, CLIPBOARD_PREVIEW_CHARS)}...` : text;
}

export type ProcessingState = Pick<
  AppState,
  "isGenerating" | "isExtracting" | "streamingContent" | "currentJob" | "captureSource" | "capturedImage" | "clipboardText"
>;

/** A finished solution as its panel draws it, but for the looks. */
export type FinishedSolution = SolutionBadgesProps & Pick<SolutionSectionsProps, "solution" | "displayedVerbosity">;

export interface JobViewProps {
  /** The job in progress, when there is one. */
  state: ProcessingState | null;
  /** Its finished solution, when there is one. */
  finished: FinishedSolution | null;
  mode: Mode;
  /** The solution views' looks. */
  view: Pick<SolutionSectionsProps, "codeLanguage" | "codeTheme" | "fontSize" | "diagramDirection" | "themeKey">;
  containerRef: Ref<HTMLDivElement>;
}

/**
 * What a job shows: its input dimmed under a spinner, then the answer as it
 * streams in, then the finished solution's panel. The answer's scroll box
 * stays the same node from the streamed view to the panel: a new box shows
 * its overlay scrollbar and fades it out, redrawing the panel's edge for
 * seconds on the CPU.
 */
export function JobView({ state, finished, mode, view, containerRef }: JobViewProps) {
  const streaming = !!state && state.isGenerating && state.streamingContent !== "";
  const jobType = state?.currentJob?.type;
  const answer = streaming && (jobType === "generate" || jobType === "solve");
  if (!finished && !state) return null;
  // The slots keep their places, so the scroll box stays one node; the
  // panel's badges come first, a job's badge or spinner last (over its input).
  return (
    <div className={finished ? SOLUTION_PANEL_CLASS : "processing-view"}>
      {finished && (
        <Suspense fallback={null}>
          <SolutionBadges {...finished} />
        </Suspense>
      )}
      {finished || answer ? (
        <AnswerScroll containerRef={containerRef}>
          <Suspense fallback={null}>
            <AnswerSections
              mode={mode}
              streamingContent={state?.streamingContent}
              solution={finished?.solution}
              displayedVerbosity={finished?.displayedVerbosity}
              {...view}
            />
          </Suspense>
        </AnswerScroll>
      ) : state?.captureSource === "screen" && state.capturedImage ? (
        <CapturedScreen className="processing-view__image" src={state.capturedImage} />
      ) : state?.captureSource === "clipboard" && state.clipboardText ? (
        <div className="processing-view__text">{clipboardPreview(state.clipboardText)}</div>
      ) : null}
      {finished ? null : streaming ? (
        <div className="processing-view__badge">
          <span className="capture-spinner processing-view__badge-spinner" aria-hidden />
          Generating...
        </div>
      ) : (
        <div className="processing-view__overlay">
          <div className="capture-spinner" aria-hidden />
          <div className="processing-view__label">
            {state?.isExtracting ? "Extracting..." : state?.isGenerating ? "Generating..." : "Processing..."}
          </div>
        </div>
      )}
    </div>
  );
}

/** The captured screen, fitted into its box (see `drawPreview`). */
function CapturedScreen({ src, className }: { src: string; className?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => (canvas.current ? drawPreview(canvas.current, src) : undefined), [src]);
  return <canvas ref={canvas} className={className} width={0} height={0} role="img" aria-label="Captured screen" />;
}

/** The capture a failed solve leaves on the home view. */
export function CapturePreview({ image }: { image: string }) {
  return (
    <div className="capture-preview">
      <CapturedScreen src={image} />
    </div>
  );
}

/** The window the next window capture takes. */
export function SelectedWindowCard({ window }: { window: WindowInfo }) {
  return (
    <section className="selected-window" aria-label="Selected window">
      <div className="selected-window__header">Currently Selected Window</div>
      <div className="selected-window__app">{window.app_name}</div>
      <div className="selected-window__title">“{window.title}”</div>
      <div className="selected-window__footer">Will re-capture on solve · Reset to clear</div>
    </section>
  );
}
