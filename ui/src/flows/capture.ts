// The flows behind the capture hotkeys and the Solve, Debug and Enhance
// buttons: take the input (screen, selected window or clipboard), have the
// back end extract the problem it shows, then solve it or revise the
// solution on screen with it.
import type { AppContext } from "../model/context";
import { frames } from "../model/page";
import { isCancelled, releaseJob, takeOverJob } from "../model/session";
import {
  MAX_ITERATIONS,
  isCodingSolution,
  isSystemDesignSolution,
  type Job,
  type WorkflowState,
} from "../model/state";
import { showErrorToast, showStatusError, showWarning } from "../model/status";
import { captureDataUrl, captureFullscreen, captureWindow, readClipboard } from "../shell/commands/capture";
import { extractProblem, extractProblemFromText } from "../shell/commands/extraction";
import { errorText } from "../shell/errors";
import type { ProblemExtraction } from "../shell/types/problem";
import { generateFromProblem, runDebug, runEnhance } from "./generate";
import { extractionOptions } from "./requests";

export type Pass = "solve" | "debug" | "enhance";
export type Input = "screen" | "clipboard" | "window";

type Source = "screen" | "clipboard";

/** A window flow (solve, debug or enhance of the selected window), as `captureSelectedWindow` runs it. */
export interface WindowFlowOptions {
  jobType: Pass;
  captureMessage: string;
  extractMessage: string;
  /** The error dialog's prefix. */
  errorPrefix: string;
  /** Where a failed flow returns to. */
  errorFallbackState: WorkflowState;
  /** What the flow clears before it captures. */
  preCapture?: (ctx: AppContext) => void;
  /** What it does with the extracted problem, in the flow's job. */
  pipeline: (ctx: AppContext, problem: ProblemExtraction, job: Job) => Promise<void>;
}

/** A solve starts from nothing: no solution, no streamed text, no passes. */
function clearForSolve(ctx: AppContext): void {
  ctx.store.set({ generatedSolution: null, generationError: null, streamingContent: "", workflowState: "Processing", iterationCount: 0 });
}

export const WINDOW_FLOW_OPTIONS: Readonly<Record<Pass, WindowFlowOptions>> = {
  solve: {
    jobType: "solve",
    captureMessage: "Capturing window...",
    extractMessage: "Extracting problem...",
    errorPrefix: "Failed",
    errorFallbackState: "Capture",
    preCapture: clearForSolve,
    pipeline: generateFromProblem,
  },
  debug: {
    jobType: "debug",
    captureMessage: "Capturing window for debug...",
    extractMessage: "Debugging Solution: Extracting...",
    errorPrefix: "Debug failed",
    errorFallbackState: "Solution",
    pipeline: runDebug,
  },
  enhance: {
    jobType: "enhance",
    captureMessage: "Capturing window for enhance...",
    extractMessage: "Enhancing Design: Extracting...",
    errorPrefix: "Enhance failed",
    errorFallbackState: "Solution",
    pipeline: runEnhance,
  },
};

// The screen and clipboard flows differ from the window flow of the same
// pass only in their capture message and, for the clipboard, the hint of a
// failed read.
const CAPTURE_MESSAGES: Readonly<Record<Pass, Record<Source, string>>> = {
  solve: { screen: "Capturing screen...", clipboard: "Reading clipboard..." },
  debug: { screen: "Capturing for debug...", clipboard: "Reading clipboard for debug..." },
  enhance: { screen: "Capturing for enhance...", clipboard: "Reading clipboard for enhance..." },
};

const CLIPBOARD_HINTS: Readonly<Record<Pass, string>> = {
  solve: "Copy a problem to clipboard first",
  debug: "Copy debug context to clipboard first",
  enhance: "Copy enhancement requirements to clipboard first",
};

// The clipboard is read through X: without an X display (on Wayland, no
// XWayland) copying again cannot help.
const NO_X_DISPLAY_HINT = "Clipboard capture needs an X display (XWayland), and none could be reached";

/** The hint of a failed clipboard read in `pass`. */
export function clipboardHint(pass: Pass, error: string): string {
  return /\b(no|cannot open) X display\b/.test(error) ? NO_X_DISPLAY_HINT : CLIPBOARD_HINTS[pass];
}

interface Flow extends WindowFlowOptions {
  input: Input;
}

function flowOf(pass: Pass, input: Source): Flow {
  return { ...WINDOW_FLOW_OPTIONS[pass], input, captureMessage: CAPTURE_MESSAGES[pass][input] };
}

const PERMISSIONS_HINT = "Check permissions and try again";

/** The job's id prefix: "screen-solve-", "debug-clipboard-", "enhance-window-", … */
export function jobIdPrefix(pass: Pass, input: Input): string {
  if (input === "window") return `${pass}-window-`;
  return pass === "solve" ? `${input}-solve-` : `${pass}-${input}-`;
}

/** `capture_window` reports a vanished window as "Window with ID {} not found". */
export function isWindowGoneError(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return text.includes("not found") || text.includes("invalid");
}

export function maxIterationsMessage(): string {
  return `Max iterations reached (${MAX_ITERATIONS}). Reset to start fresh.`;
}

/** An extraction that found no problem: back to `state`, with the locked border until the next extraction. */
export function failExtraction(ctx: AppContext, source: Source, state: WorkflowState): void {
  ctx.store.set({
    isExtracting: false,
    extractionFailed: true,
    workflowState: state,
    ...(source === "clipboard" ? { clipboardText: null } : {}),
  });
  showStatusError(
    ctx,
    source === "clipboard"
      ? "No problem found in clipboard — make sure you copied a problem statement"
      : "No problem found — make sure the problem statement is visible and try again",
  );
}

/**
 * The guard of a debug or enhance pass: a solution of its kind on screen
 * and fewer than five passes (else the "Max iterations" warning).
 */
function passAllowed(ctx: AppContext, pass: Exclude<Pass, "solve">): boolean {
  const s = ctx.store.get();
  const ofKind = pass === "debug" ? isCodingSolution : isSystemDesignSolution;
  if (s.workflowState !== "Solution" || !ofKind(s.generatedSolution)) return false;
  if (s.iterationCount >= MAX_ITERATIONS) {
    showWarning(ctx, maxIterationsMessage());
    return false;
  }
  return true;
}

/** One flow over its input. Failures are shown, not thrown. */
async function runFlow(ctx: AppContext, flow: Flow): Promise<void> {
  const { input } = flow;
  const window = ctx.store.get().selectedWindow;
  const job = takeOverJob(ctx, flow.jobType, jobIdPrefix(flow.jobType, input));
  ctx.store.set({ captureSource: input === "clipboard" ? "clipboard" : "screen", capturedImage: null });
  if (input !== "clipboard") ctx.store.set({ clipboardText: null });
  flow.preCapture?.(ctx);
  const stop = () => isCancelled(job);
  try {
    showWarning(ctx, flow.captureMessage);
    let imageData: string | null = null;
    let text = "";
    if (input === "clipboard") {
      text = await readClipboard();
      if (stop()) return;
      if (flow.jobType === "solve" && text.trim() === "") {
        ctx.store.set({ workflowState: "Capture" });
        showErrorToast(ctx, "Clipboard is empty", CLIPBOARD_HINTS.solve);
        return;
      }
      ctx.store.set({ clipboardText: text });
    } else {
      // The capture must see the window with its new status line.
      await frames(2);
      const shot = input === "window" && window ? await captureWindow(window.id) : await captureFullscreen();
      if (stop()) return;
      imageData = captureDataUrl(shot);
      ctx.store.set({ capturedImage: imageData });
    }

    const settings = ctx.store.get().settings;
    if (!settings) throw "Settings not loaded";
    ctx.store.set({ isExtracting: true, extractionFailed: false });
    showWarning(ctx, flow.extractMessage);
    const options = extractionOptions(settings);
    const problem = imageData !== null ? await extractProblem(imageData, options) : await extractProblemFromText(text, options);
    if (stop()) return;
    if (!problem.problem_found) {
      failExtraction(ctx, input === "clipboard" ? "clipboard" : "screen", flow.errorFallbackState);
      return;
    }
    ctx.store.set({ extractedProblem: problem, isExtracting: false });
    await flow.pipeline(ctx, problem, job);
  } catch (e) {
    if (stop()) return;
    const error = errorText(e);
    ctx.store.set({ isExtracting: false, workflowState: flow.errorFallbackState });
    if (input === "window" && isWindowGoneError(e)) {
      ctx.store.set({ selectedWindow: null });
      showErrorToast(ctx, `Window no longer available: ${error}`, "Select a new window and try again");
    } else if (input === "clipboard") {
      ctx.store.set({ clipboardText: null });
      if (error.includes("empty")) showWarning(ctx, "Clipboard is empty");
      else showErrorToast(ctx, `${flow.errorPrefix}: ${error}`, clipboardHint(flow.jobType, error));
    } else {
      showErrorToast(ctx, `${flow.errorPrefix}: ${error}`, PERMISSIONS_HINT);
    }
  } finally {
    releaseJob(ctx, job);
  }
}

/** Solve, debug or enhance from the selected window; without a window or settings, nothing. */
export function captureSelectedWindow(ctx: AppContext, options: WindowFlowOptions): Promise<void> {
  const { selectedWindow, settings } = ctx.store.get();
  if (!selectedWindow || !settings) return Promise.resolve();
  return runFlow(ctx, { ...options, input: "window" });
}

export const captureScreenAndGenerate = (ctx: AppContext) => runFlow(ctx, flowOf("solve", "screen"));
export const captureClipboardAndGenerate = (ctx: AppContext) => runFlow(ctx, flowOf("solve", "clipboard"));
export const solveSelectedWindow = (ctx: AppContext) => captureSelectedWindow(ctx, WINDOW_FLOW_OPTIONS.solve);

function passFlow(pass: Exclude<Pass, "solve">, input: Input) {
  return async (ctx: AppContext): Promise<void> => {
    if (input !== "window" && !ctx.store.get().settings) return;
    if (!passAllowed(ctx, pass)) return;
    await (input === "window" ? captureSelectedWindow(ctx, WINDOW_FLOW_OPTIONS[pass]) : runFlow(ctx, flowOf(pass, input)));
  };
}

export const debugFromScreen = passFlow("debug", "screen");
export const debugFromClipboard = passFlow("debug", "clipboard");
export const debugSelectedWindow = passFlow("debug", "window");
export const enhanceFromScreen = passFlow("enhance", "screen");
export const enhanceFromClipboard = passFlow("enhance", "clipboard");
export const enhanceSelectedWindow = passFlow("enhance", "window");
