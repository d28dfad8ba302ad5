// The solve, debug and enhance flows and demo mode, as the App's buttons and
// hotkeys call them. Each works on the App's context (model/context.ts): its
// state through `ctx.store`, the status helpers of model/status.ts, the job
// rules of model/session.ts.
import type { AppContext } from "../model/context";
import { showErrorToast } from "../model/status";
import * as capture from "./capture";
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
    captureScreenAndGenerate: () => void capture.captureScreenAndGenerate(ctx),
    captureClipboardAndGenerate: () => void capture.captureClipboardAndGenerate(ctx),
    solveSelectedWindow: () => void capture.solveSelectedWindow(ctx),
    debugFromScreen: () => void capture.debugFromScreen(ctx),
    debugFromClipboard: () => void capture.debugFromClipboard(ctx),
    debugSelectedWindow: () => void capture.debugSelectedWindow(ctx),
    enhanceFromScreen: () => void capture.enhanceFromScreen(ctx),
    enhanceFromClipboard: () => void capture.enhanceFromClipboard(ctx),
    enhanceSelectedWindow: () => void capture.enhanceSelectedWindow(ctx),
    startDemo: () => void startDemo(ctx),
    copyAllAsMarkdown: () => void copyAllAsMarkdown(ctx),
  };
}
