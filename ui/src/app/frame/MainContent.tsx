// The content column of the main view and its areas: the processing view
// (input under a spinner, then the streamed answer), the capture preview,
// the selected-window card. The solution panel and the action bar have
// files of their own.
import "./frame.css";
import { Suspense, type CSSProperties, type ReactNode, type Ref } from "react";
import type { WindowInfo } from "../../shell/commands/capture";
import type { Mode } from "../../shell/types/settings";
import type { StreamingSolutionViewProps } from "../../solution/StreamingSolutionView";
import { StreamingSolutionView } from "./solutionViews";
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

export interface ProcessingViewProps {
  state: ProcessingState;
  mode: Mode;
  /** The streamed view's looks. */
  view: Omit<StreamingSolutionViewProps, "streamingContent" | "mode" | "containerRef">;
  containerRef: Ref<HTMLDivElement>;
}

/** What a job in progress shows: its input dimmed under a spinner, then the answer as it streams in. */
export function ProcessingView({ state, mode, view, containerRef }: ProcessingViewProps) {
  const streaming = state.isGenerating && state.streamingContent !== "";
  const jobType = state.currentJob?.type;
  const answer = streaming && (jobType === "generate" || jobType === "solve");
  return (
    <div className="processing-view">
      {answer ? (
        <Suspense fallback={null}>
          <StreamingSolutionView streamingContent={state.streamingContent} mode={mode} containerRef={containerRef} {...view} />
        </Suspense>
      ) : state.captureSource === "screen" && state.capturedImage ? (
        <img className="processing-view__image" src={state.capturedImage} alt="Captured screen" />
      ) : state.captureSource === "clipboard" && state.clipboardText ? (
        <div className="processing-view__text">{clipboardPreview(state.clipboardText)}</div>
      ) : null}
      {streaming ? (
        <div className="processing-view__badge">
          <span className="capture-spinner processing-view__badge-spinner" aria-hidden />
          Generating...
        </div>
      ) : (
        <div className="processing-view__overlay">
          <div className="capture-spinner" aria-hidden />
          <div className="processing-view__label">
            {state.isExtracting ? "Extracting..." : state.isGenerating ? "Generating..." : "Processing..."}
          </div>
        </div>
      )}
    </div>
  );
}

/** The capture a failed solve leaves on the home view. */
export function CapturePreview({ image }: { image: string }) {
  return (
    <div className="capture-preview">
      <img src={image} alt="Captured screen" />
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
