// The solve, debug and enhance flows and demo mode, as the App's buttons and
// hotkeys call them. Each works on the App's context (app/context.ts): its
// state through `ctx.store`, the status helpers of app/status.ts, the job
// rules of app/session.ts.
import type { AppContext } from "../app/context";
import { showErrorToast } from "../app/status";
import { runCaptureFlow } from "./capture";
import { copyAllAsMarkdown } from "./copyAll";
import { generateFromProblem } from "./generate";

export interface FlowOperations {
  captureScreenAndGenerate(): void;
  captureClipboardAndGenerate(): void;
  solveSelectedWindow(): void;
  debugFromScreen(): void;
  debugFromClipboard(): void;
  debugSelectedWindow(): void;
  enhanceFromScreen(): void;
  enhanceFromClipboard(): void;
  enhanceSelectedWindow(): void;
  /** The header's demo button, after it has set `demoActive`. */
  startDemo(): void;
  /** The solution panel's "Copy All". */
  copyAllAsMarkdown(): void;
}

/** Plays one of the shipped answers for the current settings (from the home view). */
export function startDemo(ctx: AppContext): Promise<void> {
  if (!ctx.store.get().settings) {
    showErrorToast(ctx, "Settings not loaded");
    return Promise.resolve();
  }
  ctx.store.set({ streamingContent: "", generatedSolution: null, capturedImage: null, workflowState: "Processing" });
  return generateFromProblem(ctx, null);
}

export function createFlows(ctx: AppContext): FlowOperations {
  return {
    captureScreenAndGenerate: () => void runCaptureFlow(ctx, "solve", "screen"),
    captureClipboardAndGenerate: () => void runCaptureFlow(ctx, "solve", "clipboard"),
    solveSelectedWindow: () => void runCaptureFlow(ctx, "solve", "window"),
    debugFromScreen: () => void runCaptureFlow(ctx, "debug", "screen"),
    debugFromClipboard: () => void runCaptureFlow(ctx, "debug", "clipboard"),
    debugSelectedWindow: () => void runCaptureFlow(ctx, "debug", "window"),
    enhanceFromScreen: () => void runCaptureFlow(ctx, "enhance", "screen"),
    enhanceFromClipboard: () => void runCaptureFlow(ctx, "enhance", "clipboard"),
    enhanceSelectedWindow: () => void runCaptureFlow(ctx, "enhance", "window"),
    startDemo: () => void startDemo(ctx),
    copyAllAsMarkdown: () => void copyAllAsMarkdown(ctx),
  };
}
