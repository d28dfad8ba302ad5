// The flows behind the capture hotkeys and the Solve, Debug and Enhance
// buttons: take the input (screen, selected window or clipboard), have the
// back end extract the problem it shows, then solve it or revise the
// solution on screen with it.
import type { AppContext } from "../app/context";
import { frames } from "../app/page";
import { isCancelled, releaseJob, takeOverJob } from "../app/session";
import {
  MAX_ITERATIONS,
  isCodingSolution,
  isSystemDesignSolution,
  type AppState,
  type Job,
  type JobType,
  type WorkflowState,
} from "../app/state";
import { showErrorToast, showStatusError, showWarning } from "../app/status";
import { captureDataUrl, captureFullscreen, captureWindow, readClipboard } from "../shell/commands/capture";
import { extractProblem, extractProblemFromText } from "../shell/commands/extraction";
import { errorText } from "../shell/errors";
import type { ProblemExtraction } from "../shell/types/problem";
import { DEBUG_PASS, ENHANCE_PASS, generateFromProblem, runPass } from "./generate";
import { extractionOptions } from "./requests";

export type Pass = "solve" | "debug" | "enhance";
export type Input = "screen" | "clipboard" | "window";

type Source = "screen" | "clipboard";

interface PassTexts {
  capture: Record<Input, string>;
  extract: string;
  /** The error dialog's prefix. */
  failed: string;
  /** The resolution of a failed clipboard flow. */
  clipboardHint: string;
  /** Where a failed flow returns to. */
  fallbackState: WorkflowState;
}

const PASSES: Record<Pass, PassTexts> = {
  solve: {
    capture: { screen: "Capturing screen...", clipboard: "Reading clipboard...", window: "Capturing window..." },
    extract: "Extracting problem...",
    failed: "Failed",
    clipboardHint: "Copy a problem to clipboard first",
    fallbackState: "Capture",
  },
  debug: {
    capture: {
      screen: "Capturing for debug...",
      clipboard: "Reading clipboard for debug...",
      window: "Capturing window for debug...",
    },
    extract: "Debugging Solution: Extracting...",
    failed: "Debug failed",
    clipboardHint: "Copy debug context to clipboard first",
    fallbackState: "Solution",
  },
  enhance: {
    capture: {
      screen: "Capturing for enhance...",
      clipboard: "Reading clipboard for enhance...",
      window: "Capturing window for enhance...",
    },
    extract: "Enhancing Design: Extracting...",
    failed: "Enhance failed",
    clipboardHint: "Copy enhancement requirements to clipboard first",
    fallbackState: "Solution",
  },
};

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

/** What a flow clears when it starts, besides taking the job over. */
function startPatch(pass: Pass, input: Input): Partial<AppState> {
  const patch: Partial<AppState> = { captureSource: input === "clipboard" ? "clipboard" : "screen", capturedImage: null };
  if (input !== "clipboard") patch.clipboardText = null;
  if (pass === "solve") {
    Object.assign(patch, {
      generatedSolution: null,
      generationError: null,
      streamingContent: "",
      workflowState: "Processing",
      iterationCount: 0,
    });
  }
  return patch;
}

/** The guard of a flow: whether it may start (it may also say why not). */
function mayStart(ctx: AppContext, pass: Pass, input: Input): boolean {
  const s = ctx.store.get();
  if (pass !== "solve") {
    const ofKind = pass === "debug" ? isCodingSolution : isSystemDesignSolution;
    if (s.workflowState !== "Solution" || !ofKind(s.generatedSolution)) return false;
    if (input !== "window" && !s.settings) return false;
    if (s.iterationCount >= MAX_ITERATIONS) {
      showWarning(ctx, maxIterationsMessage());
      return false;
    }
  }
  if (input === "window" && (!s.selectedWindow || !s.settings)) return false;
  return true;
}

async function solveOrRevise(ctx: AppContext, pass: Pass, problem: ProblemExtraction, job: Job): Promise<void> {
  if (pass === "solve") await generateFromProblem(ctx, problem, job);
  else await runPass(ctx, pass === "debug" ? DEBUG_PASS : ENHANCE_PASS, problem, job);
}

/** One flow: `pass` over `input`. Failures are shown, not thrown. */
export async function runCaptureFlow(ctx: AppContext, pass: Pass, input: Input): Promise<void> {
  if (!mayStart(ctx, pass, input)) return;
  const texts = PASSES[pass];
  const window = ctx.store.get().selectedWindow;
  const jobType: JobType = pass;
  const job = takeOverJob(ctx, jobType, jobIdPrefix(pass, input));
  ctx.store.set(startPatch(pass, input));
  const stop = () => isCancelled(job);
  try {
    showWarning(ctx, texts.capture[input]);
    let imageData: string | null = null;
    let text = "";
    if (input === "clipboard") {
      text = await readClipboard();
      if (stop()) return;
      if (pass === "solve" && text.trim() === "") {
        ctx.store.set({ workflowState: "Capture" });
        showErrorToast(ctx, "Clipboard is empty", texts.clipboardHint);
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
    showWarning(ctx, texts.extract);
    const options = extractionOptions(settings);
    const problem = imageData !== null ? await extractProblem(imageData, options) : await extractProblemFromText(text, options);
    if (stop()) return;
    if (!problem.problem_found) {
      failExtraction(ctx, input === "clipboard" ? "clipboard" : "screen", texts.fallbackState);
      return;
    }
    ctx.store.set({ extractedProblem: problem, isExtracting: false });
    await solveOrRevise(ctx, pass, problem, job);
  } catch (e) {
    if (stop()) return;
    const error = errorText(e);
    ctx.store.set({ isExtracting: false, workflowState: texts.fallbackState });
    if (input === "window") {
      if (isWindowGoneError(e)) {
        ctx.store.set({ selectedWindow: null });
        showErrorToast(ctx, `Window no longer available: ${error}`, "Select a new window and try again");
      } else {
        showErrorToast(ctx, `${texts.failed}: ${error}`, PERMISSIONS_HINT);
      }
    } else if (input === "clipboard") {
      ctx.store.set({ clipboardText: null });
      if (error.includes("empty")) showWarning(ctx, "Clipboard is empty");
      else showErrorToast(ctx, `${texts.failed}: ${error}`, texts.clipboardHint);
    } else {
      showErrorToast(ctx, `${texts.failed}: ${error}`, PERMISSIONS_HINT);
    }
  } finally {
    releaseJob(ctx, job);
  }
}
