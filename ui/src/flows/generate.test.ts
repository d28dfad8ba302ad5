import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../../test/settings";
import { createAppContext } from "../model/context";
import { PAINT_WAIT_MS } from "../model/page";
import { resetSession } from "../model/session";
import type { ProblemExtraction } from "../shell/types/problem";

// The bridge with events: the flow's listeners, and its generation call held open.
const bridge = vi.hoisted(() => {
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  let answer: (value: unknown) => void = () => {};
  return {
    handlers,
    answer: (value: unknown) => answer(value),
    module: {
      invoke: (cmd: string) =>
        cmd === "generate_solution" ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(null),
      invokePlugin: () => Promise.resolve(null),
      listen: async (event: string, handler: (e: { payload: unknown }) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    },
  };
});
vi.mock("../shell/bridge", () => bridge.module);

const { generateFromProblem } = await import("./generate");

const problem = { problem_name: "Two Sum", problem_statement: "Find two numbers." } as unknown as ProblemExtraction;

describe("generateFromProblem", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    bridge.handlers.clear();
  });

  it("stops revealing a large answer when the session is reset: the flow ends without the catch-up's ten seconds", async () => {
    const ctx = createAppContext({ settings: defaultSettings() });
    const shown: number[] = [];
    ctx.store.subscribe(() => shown.push(ctx.store.get().streamingContent.length));
    let ended = false;
    const flow = generateFromProblem(ctx, problem).then(() => (ended = true));
    await vi.waitFor(() => expect(bridge.handlers.has("generate:chunk")).toBe(true));

    // About 300 KB at once: far beyond what the pace shows in ten seconds.
    const code = Array.from({ length: 12_000 }, (_, i) => `value_${i} = compute(${i})`).join("\n");
    const answer = { type: "coding", code, complexity: {}, explanation: [], edge_cases: [], assumptions: [] };
    bridge.handlers.get("generate:chunk")!({ payload: { content: JSON.stringify(answer) } });
    bridge.answer(answer);
    await vi.advanceTimersByTimeAsync(500);
    const before = shown.filter((n) => n > 0).length;
    expect(before).toBeGreaterThan(0);

    resetSession(ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect(ended).toBe(true);
    expect(bridge.handlers.has("generate:chunk")).toBe(false);
    // Nothing more is revealed, however long the page waits.
    const after = shown.length;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(shown.slice(after).every((n) => n === 0)).toBe(true);
    expect(ctx.store.get().streamingContent).toBe("");
    await flow;
  });

  it.each([
    ["the window draws frames", true],
    ["the window is hidden and draws none", false],
  ])("shows the finished solution once the last step's frame is painted: %s", async (_, drawing) => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    // Steps exactly 50 ms apart.
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    try {
      const ctx = createAppContext({ settings: defaultSettings() });
      const flow = generateFromProblem(ctx, problem);
      await vi.waitFor(() => expect(bridge.handlers.has("generate:chunk")).toBe(true));
      const answer = { type: "coding", code: "x = 1", complexity: {}, explanation: [], edge_cases: [], assumptions: [] };
      const text = JSON.stringify(answer);
      bridge.handlers.get("generate:chunk")!({ payload: { content: text } });
      bridge.answer(answer);
      // The pace reveals it in a few steps and ends 50 ms after the last;
      // the flow then waits for a frame.
      while (ctx.store.get().streamingContent !== text) await vi.advanceTimersByTimeAsync(5);
      await vi.advanceTimersByTimeAsync(PAINT_WAIT_MS * 0.8);
      expect(ctx.store.get().workflowState).not.toBe("Solution");
      expect(frames.length).toBeGreaterThan(0);
      if (drawing) {
        for (const frame of frames.splice(0)) frame(performance.now());
        await vi.advanceTimersByTimeAsync(0);
      } else {
        await vi.advanceTimersByTimeAsync(PAINT_WAIT_MS);
      }
      expect(ctx.store.get().workflowState).toBe("Solution");
      expect(ctx.store.get().generatedSolution).toEqual(answer);
      await flow;
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });
});
