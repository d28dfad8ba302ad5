import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppContext, type AppContext } from "./context";
import { REFRESH_FADE_TIMER, resetSession, takeOverJob } from "./session";

let ctx: AppContext;
beforeEach(() => {
  vi.useFakeTimers();
  ctx = createAppContext();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("session", () => {
  it("a new solve cancels the job before it and says so; a reset cancels it too", () => {
    const first = takeOverJob(ctx, "solve", "screen-solve-");
    const second = takeOverJob(ctx, "solve", "clipboard-solve-");
    expect(first.abortController.signal.aborted).toBe(true);
    expect(ctx.store.get()).toMatchObject({ currentJob: second, statusMessage: "Cancelled previous job - starting fresh" });
    expect(second.id).toMatch(/^clipboard-solve-\d+$/);

    ctx.store.set({ workflowState: "Solution", iterationCount: 3, demoActive: true, isExtracting: true, isGenerating: true });
    resetSession(ctx);
    expect(second.abortController.signal.aborted).toBe(true);
    expect(ctx.store.get()).toMatchObject({
      currentJob: null,
      workflowState: "Capture",
      iterationCount: 0,
      demoActive: false,
      isGenerating: false,
      isExtracting: true, // left to the cancelled flow
      statusMessage: "Session reset",
    });
    expect(ctx.resetting).toBe(true);
    vi.advanceTimersByTime(100);
    expect(ctx.resetting).toBe(false);
  });

  it("debug and enhance take the job over without a message", () => {
    for (const type of ["debug", "enhance"] as const) {
      const before = takeOverJob(ctx, "solve", "screen-solve-");
      ctx.store.set({ statusMessage: "" });
      const pass = takeOverJob(ctx, type, `${type}-screen-`);
      expect(before.abortController.signal.aborted).toBe(true);
      expect(ctx.store.get()).toMatchObject({ currentJob: pass, statusMessage: "" });
    }
  });

  it("a reset forgets the input, the answer, the chosen window and the refresh flash", () => {
    ctx.store.set({
      capturedImage: "data:image/png;base64,AAAA",
      captureSource: "screen",
      clipboardText: "Two Sum",
      extractedProblem: { problem_found: true } as never,
      generatedSolution: { type: "coding" } as never,
      generationError: "boom",
      streamingContent: "{",
      borderFlash: "purple",
      extractionFailed: true,
      selectedWindow: { id: 7, title: "t", app_name: "a", x: 0, y: 0, width: 900, height: 700 },
    });
    ctx.timers.set(REFRESH_FADE_TIMER, 7000, () => ctx.store.set({ borderFlash: "fading" }));
    resetSession(ctx);
    vi.advanceTimersByTime(7000);
    expect(ctx.store.get()).toMatchObject({
      capturedImage: null,
      captureSource: null,
      clipboardText: null,
      extractedProblem: null,
      generatedSolution: null,
      generationError: null,
      streamingContent: "",
      borderFlash: "none",
      extractionFailed: false,
      selectedWindow: null,
    });
  });
});
