// Generation and the debug and enhance passes: the answer streams into the
// view while the back end writes it, and the finished record replaces it.
import type { AppContext } from "../model/context";
import { afterPaint } from "../model/page";
import { releaseJob, takeOverJob, isCancelled, onCancel, REFRESH_END_TIMER, REFRESH_FADE_TIMER } from "../model/session";
import { isCodingSolution, isSystemDesignSolution, type AppState, type Job } from "../model/state";
import { showErrorToast, showInfo, showWarning } from "../model/status";
import { findProblemIdByName, matchDesignProblem, matchProblemFromWindowTitle } from "../catalogue/problems";
import { humanizeError } from "../catalogue/errors";
import { listen, type UnlistenFn } from "../shell/bridge";
import { sendProblemEvent } from "../shell/commands/auth";
import {
  DEBUG_CHUNK_EVENT,
  DEBUG_STATUS_EVENT,
  ENHANCE_CHUNK_EVENT,
  ENHANCE_STATUS_EVENT,
  GENERATE_CHUNK_EVENT,
  GENERATE_STATUS_EVENT,
  debugSolution,
  enhanceSolution,
  generateSolution,
  type GenerationStatus,
} from "../shell/commands/generation";
import { errorText } from "../shell/errors";
import type { ProblemExtraction } from "../shell/types/problem";
import type { Settings } from "../shell/types/settings";
import type { GeneratedSolution } from "../shell/types/solution";
import type { ChunkPayload } from "../stream/listen";
import { listenStreamEvent, type StreamSubscription } from "../stream/listen";
import { createStreamPacer, type StreamPacer } from "../stream/pacer";
import { loadDemoSolution } from "./demo";
import { debugRequest, enhanceRequest, generationRequest } from "./requests";
import { captureViewingState } from "./viewingState";

export const REFRESH_FADE_MS = 7000;
export const REFRESH_END_MS = 14000;

/** The job's streamed text reaches the view only while the App lives and the job is not cancelled. */
function liveFlag(ctx: AppContext, job: Job): { readonly current: boolean } {
  return {
    get current() {
      return ctx.mounted && !isCancelled(job);
    },
  };
}

/**
 * The end of a generation step: its own job is released; a caller's job stays
 * current for the caller to release, only the streamed text goes.
 */
function endJob(ctx: AppContext, job: Job, callerJob: Job | undefined): void {
  if (!callerJob) return releaseJob(ctx, job);
  const current = ctx.store.get().currentJob;
  if (current === null || current === job) ctx.store.set({ streamingContent: "" });
}

const isFallback = (payload: GenerationStatus | null | undefined) => payload?.phase === "fallback";

/**
 * The listeners once the back end has numbered them. The page holds each
 * listener from the moment it is asked for, and the back end answers in the
 * order it is asked, so a call sent meanwhile misses none of its events: a
 * step asks for its listeners, sends its call and only then waits here,
 * rather than making the call wait two round trips to a page busy drawing.
 * A refusal fails the step; the listeners that were taken are removed.
 */
async function listening(pending: Promise<UnlistenFn>[]): Promise<UnlistenFn[]> {
  const settled = await Promise.allSettled(pending);
  const taken = settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []));
  const refused = settled.find((s): s is PromiseRejectedResult => s.status === "rejected");
  if (!refused) return taken;
  taken.forEach((unlisten) => unlisten());
  throw refused.reason;
}

/** A call whose failure is awaited later: not an unhandled rejection should a listener be refused first. */
function sent<T>(call: Promise<T>): Promise<T> {
  call.catch(() => {});
  return call;
}

/**
 * Generates a solution for `problem`, or plays a demo when there is none.
 * A flow that has taken the job over passes it; otherwise this makes its own.
 */
export async function generateFromProblem(ctx: AppContext, problem: ProblemExtraction | null, callerJob?: Job): Promise<void> {
  const demo = problem === null;
  const job = callerJob ?? takeOverJob(ctx, "generate", demo ? "demo-" : "generate-");
  const live = liveFlag(ctx, job);
  const sink = (text: string) => {
    if (live.current) ctx.store.set({ streamingContent: text });
  };
  let subscription: StreamSubscription | null = null;
  let demoPacer: StreamPacer | null = null;
  let unlistenStatus: UnlistenFn | null = null;
  try {
    const settings = ctx.store.get().settings;
    if (!settings) throw "Settings not loaded";
    ctx.store.set({ isGenerating: true });
    let solution: GeneratedSolution;
    if (problem) {
      showWarning(ctx, `Generating ${settings.ui.mode === "coding" ? "Code" : "Design"} solution...`);
      const chunks = listenStreamEvent(GENERATE_CHUNK_EVENT, sink, live);
      // A cancelled job's pacer stops at once: left to reveal the rest of a
      // large answer nobody sees, it would keep the page busy for seconds.
      onCancel(job, () => void chunks.then((c) => c.buffer.abort()));
      // A fallback model answers from the start: its text replaces the failed attempt's.
      const status = listen<GenerationStatus>(GENERATE_STATUS_EVENT, (e) => {
        if (live.current && isFallback(e.payload)) subscription?.restart();
      });
      const answer = sent(generateSolution(generationRequest(problem, settings)));
      [, unlistenStatus] = await listening([chunks.then((s) => s.unlisten), status]);
      subscription = await chunks;
      solution = await answer;
    } else {
      const pacer = (demoPacer = createStreamPacer(sink));
      onCancel(job, () => pacer.abort());
      solution = await loadDemoSolution(ctx, demoPacer, job);
    }
    if (isCancelled(job)) return;
    await (subscription?.buffer ?? demoPacer)?.finish();
    if (isCancelled(job) || ctx.resetting) return;
    // The last step's frame is painted before the finished panel takes the
    // answer over: in one stretch, the two held a large answer's page for
    // over 100 ms.
    await afterPaint();
    if (isCancelled(job) || ctx.resetting) return;
    finishSolution(ctx, solution, demo ? "Demo loaded!" : "Solution generated!", demo);
  } catch (e) {
    if (isCancelled(job) || ctx.resetting) return;
    ctx.store.set({ generationError: errorText(e), workflowState: "Capture", isGenerating: false });
    showErrorToast(ctx, `Generation failed: ${errorText(e)}`, humanizeError(e));
  } finally {
    subscription?.buffer.abort();
    subscription?.unlisten();
    demoPacer?.abort();
    unlistenStatus?.();
    endJob(ctx, job, callerJob);
  }
}

interface PassKind {
  type: "debug" | "enhance";
  accepts(solution: GeneratedSolution): boolean;
  generating: string;
  chunkEvent: string;
  statusEvent: string;
  call(previous: GeneratedSolution, problem: ProblemExtraction, settings: Settings): Promise<GeneratedSolution>;
  updated: string;
  failed: string;
  /** A revised coding answer is shown at the settings' verbosity. */
  setsVerbosity: boolean;
}

const DEBUG_PASS: PassKind = {
  type: "debug",
  accepts: isCodingSolution,
  generating: "Debugging Solution: Generating...",
  chunkEvent: DEBUG_CHUNK_EVENT,
  statusEvent: DEBUG_STATUS_EVENT,
  call: (previous, problem, settings) =>
    debugSolution(debugRequest(previous as Extract<GeneratedSolution, { type: "coding" }>, problem, settings)),
  updated: "Solution updated!",
  failed: "Debug failed",
  setsVerbosity: true,
};

const ENHANCE_PASS: PassKind = {
  type: "enhance",
  accepts: isSystemDesignSolution,
  generating: "Enhancing Design: Generating...",
  chunkEvent: ENHANCE_CHUNK_EVENT,
  statusEvent: ENHANCE_STATUS_EVENT,
  call: (previous, problem, settings) =>
    enhanceSolution(enhanceRequest(previous as Extract<GeneratedSolution, { type: "system_design" }>, problem, settings)),
  updated: "Design updated!",
  failed: "Enhance failed",
  setsVerbosity: false,
};

/**
 * Revises the solution on screen with a newly extracted problem. The chunks
 * go straight into the streamed text (the view stays on the old solution;
 * the status line shows the progress).
 */
async function runPass(ctx: AppContext, kind: PassKind, problem: ProblemExtraction, callerJob?: Job): Promise<void> {
  const { settings, generatedSolution: previous } = ctx.store.get();
  if (!settings || !previous || !kind.accepts(previous)) return;
  const job = callerJob ?? takeOverJob(ctx, kind.type, `${kind.type}-`);
  const live = liveFlag(ctx, job);
  const unlisteners: UnlistenFn[] = [];
  try {
    ctx.store.set({ isGenerating: true, previousSolutionSize: JSON.stringify(previous).length });
    showWarning(ctx, kind.generating);
    const chunks = listen<ChunkPayload>(kind.chunkEvent, (e) => {
      const content = e.payload?.content;
      if (live.current && typeof content === "string") ctx.store.set((s) => ({ streamingContent: s.streamingContent + content }));
    });
    const status = listen<GenerationStatus>(kind.statusEvent, (e) => {
      if (live.current && isFallback(e.payload)) ctx.store.set({ streamingContent: "" });
    });
    const answer = sent(kind.call(previous, problem, settings));
    unlisteners.push(...(await listening([chunks, status])));
    const revised = await answer;
    if (isCancelled(job) || ctx.resetting) return;
    const patch: Partial<AppState> = { generatedSolution: revised, workflowState: "Solution", isGenerating: false };
    if (kind.setsVerbosity && isCodingSolution(revised)) patch.displayedVerbosity = settings.llm.codingVerbosity || "normal";
    ctx.store.set((s) => ({ ...patch, iterationCount: s.iterationCount + 1 }));
    markRefreshed(ctx);
    showInfo(ctx, kind.updated);
  } catch (e) {
    if (isCancelled(job) || ctx.resetting) return;
    ctx.store.set({ generationError: errorText(e), workflowState: "Solution", isGenerating: false });
    showErrorToast(ctx, `${kind.failed}: ${errorText(e)}`, humanizeError(e));
  } finally {
    unlisteners.forEach((un) => un());
    endJob(ctx, job, callerJob);
  }
}

/** A debug pass over the coding solution on screen. */
export function runDebug(ctx: AppContext, problem: ProblemExtraction, callerJob?: Job): Promise<void> {
  return runPass(ctx, DEBUG_PASS, problem, callerJob);
}

/** An enhance pass over the system-design solution on screen. */
export function runEnhance(ctx: AppContext, problem: ProblemExtraction, callerJob?: Job): Promise<void> {
  return runPass(ctx, ENHANCE_PASS, problem, callerJob);
}

/** The catalogue problem a solution answers, as the usage event names it. */
export function problemEventFor(
  state: Pick<AppState, "selectedWindow" | "extractedProblem">,
  solution: GeneratedSolution,
): { problemId: string; category: "coding" | "system_design" } | null {
  if (solution.type === "coding") {
    const title = state.selectedWindow?.title;
    const fromWindow = title ? matchProblemFromWindowTitle(title) : null;
    if (fromWindow) return { problemId: fromWindow.id, category: "coding" };
    const name = state.extractedProblem?.title;
    const id = name ? findProblemIdByName(name, "coding") : null;
    return id ? { problemId: id, category: "coding" } : null;
  }
  const id = matchDesignProblem(solution.id, solution.title);
  return id ? { problemId: id, category: "system_design" } : null;
}

/** Shows a finished solution; outside the demo, reports the solved problem without waiting. */
export function finishSolution(ctx: AppContext, solution: GeneratedSolution, message = "Solution generated!", demo = false): void {
  if (ctx.solutionContainer) ctx.viewingState = captureViewingState(ctx.solutionContainer);
  const state = ctx.store.get();
  const patch: Partial<AppState> = { generatedSolution: solution, isGenerating: false, workflowState: "Solution" };
  if (isCodingSolution(solution) && !demo) patch.displayedVerbosity = state.settings?.llm.codingVerbosity || "normal";
  ctx.store.set(patch);
  showInfo(ctx, message);
  if (demo) return;
  try {
    const event = problemEventFor(state, solution);
    if (event) sendProblemEvent(event.problemId, event.category).catch(() => {});
  } catch {
    // A failed look-up sends nothing, silently.
  }
}

/**
 * The purple glow after a debug or enhance pass, fading after 7 s, gone after
 * 14 s. The revised solution opens at its top, not at the place saved when
 * the first answer finished.
 */
export function markRefreshed(ctx: AppContext): void {
  ctx.timers.clear(REFRESH_FADE_TIMER);
  ctx.timers.clear(REFRESH_END_TIMER);
  ctx.store.set({ borderFlash: "purple" });
  ctx.viewingState = null;
  if (ctx.solutionContainer) ctx.solutionContainer.scrollTop = 0;
  ctx.timers.set(REFRESH_FADE_TIMER, REFRESH_FADE_MS, () => ctx.store.set({ borderFlash: "fading" }));
  ctx.timers.set(REFRESH_END_TIMER, REFRESH_END_MS, () => ctx.store.set({ borderFlash: "none" }));
}
