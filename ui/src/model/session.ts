// The current job and the session reset. At most one job is current: a new
// flow takes the job over, cancelling the one before; a cancelled flow keeps
// waiting for its back-end call and then takes no further step.
import type { AppContext } from "./context";
import type { Job, JobType } from "./state";
import { showInfo } from "./status";

export const RESET_GUARD_MS = 100;

// The refresh flash after a debug or enhance pass.
export const REFRESH_FADE_TIMER = "refresh-flash-fade";
export const REFRESH_END_TIMER = "refresh-flash-end";

/** Cancels and clears the current job, if any; true when there was one. */
export function cancelCurrentJob(ctx: AppContext): boolean {
  const job = ctx.store.get().currentJob;
  if (!job) return false;
  job.abortController.abort();
  ctx.store.set({ currentJob: null });
  return true;
}

/**
 * Makes a new job current, cancelling the one before. `idPrefix` names the
 * flow ("screen-solve-", "debug-clipboard-", …); solve flows tell the user
 * that a running job was dropped.
 */
export function takeOverJob(ctx: AppContext, type: JobType, idPrefix: string): Job {
  const hadJob = cancelCurrentJob(ctx);
  if (hadJob && type === "solve") showInfo(ctx, "Cancelled previous job - starting fresh");
  return startJob(ctx, type, idPrefix);
}

/** Makes a job current without looking at the one before. */
export function startJob(ctx: AppContext, type: JobType, idPrefix: string): Job {
  const startTime = Date.now();
  const job: Job = { id: `${idPrefix}${startTime}`, type, abortController: new AbortController(), startTime };
  ctx.store.set({ currentJob: job });
  return job;
}

export function isCancelled(job: Job): boolean {
  return job.abortController.signal.aborted;
}

/** Calls `then` once when `job` is cancelled (at once if it already is). */
export function onCancel(job: Job, then: () => void): void {
  const signal = job.abortController.signal;
  if (signal.aborted) then();
  else signal.addEventListener("abort", then, { once: true });
}

/** Whether `job` is still the current one. */
export function isCurrentJob(ctx: AppContext, job: Job): boolean {
  return ctx.store.get().currentJob === job;
}

/**
 * The end of a flow's job: unless another job has become current meanwhile,
 * the job is no longer current and nothing extracts, generates or streams.
 * After a reset (no job current) this clears the extracting flag the reset
 * left on.
 */
export function releaseJob(ctx: AppContext, job: Job): void {
  const current = ctx.store.get().currentJob;
  if (current !== null && current !== job) return;
  ctx.store.set({ currentJob: null, isExtracting: false, isGenerating: false, streamingContent: "" });
}

/** Back to the home view with nothing captured, extracted or solved. */
export function resetSession(ctx: AppContext): void {
  ctx.resetting = true;
  ctx.timers.set("reset-guard", RESET_GUARD_MS, () => (ctx.resetting = false));
  cancelCurrentJob(ctx);
  ctx.timers.clear(REFRESH_FADE_TIMER);
  ctx.timers.clear(REFRESH_END_TIMER);
  ctx.store.set({
    capturedImage: null,
    captureSource: null,
    clipboardText: null,
    extractedProblem: null,
    generatedSolution: null,
    generationError: null,
    streamingContent: "",
    borderFlash: "none",
    workflowState: "Capture",
    iterationCount: 0,
    demoActive: false,
    extractionFailed: false,
    isGenerating: false,
    selectedWindow: null,
  });
  // `isExtracting` stays: the cancelled flow clears it when its call returns.
  showInfo(ctx, "Session reset");
}
