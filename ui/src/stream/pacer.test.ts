import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BACKEND_EVENT, INVOKE_EVENT, REPLY_EVENT, resetBridgeForTests } from "../shell/bridge";
import { listenStreamEvent } from "./listen";
import { CATCH_UP_MS, FIRST_CATCH_UP_CHARS, LONGEST_REVEALED, STEP_BUDGET_MS, STEP_LIMIT_MS, STREAM_PACER_DEFAULTS, TAKE_OVER_MS, createStreamPacer, nextAllowance, stepSize, stepsWithin } from "./pacer";

const text = (n: number) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + (i % 26))).join("");

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Resolution of a promise, observed without awaiting it.
function track(p: Promise<void>) {
  const state = { done: false };
  p.then(() => (state.done = true));
  return state;
}

describe("createStreamPacer", () => {
  it("reveals 50 characters at once, then 50 more every 40 to 60 ms", async () => {
    const updates: number[] = [];
    const pacer = createStreamPacer((t) => updates.push(t.length));
    pacer.append(text(120));
    expect(updates).toEqual([50]);
    await vi.advanceTimersByTimeAsync(39);
    expect(updates).toEqual([50]);
    await vi.advanceTimersByTimeAsync(21);
    expect(updates).toEqual([50, 100]);
    const finished = track(pacer.finish());
    await vi.advanceTimersByTimeAsync(60);
    expect(updates).toEqual([50, 100, 120]);
    expect(finished.done).toBe(true);
  });

  it.each([
    [0, 40],
    [0.5, 50],
    [0.95, 59],
  ])("draws the delay from the jitter (random %f gives %i ms)", async (r, delay) => {
    vi.spyOn(Math, "random").mockReturnValue(r);
    const updates: string[] = [];
    const pacer = createStreamPacer((t) => updates.push(t));
    pacer.append(text(60));
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(updates).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(updates).toEqual([text(50), text(60)]);
  });

  it("passes the whole revealed prefix and picks up text appended mid-chain", async () => {
    const updates: string[] = [];
    const pacer = createStreamPacer((t) => updates.push(t), { chunkSize: 3, delayMs: 10, jitterMs: 0 });
    pacer.append("abcd");
    pacer.append("ef");
    expect(updates).toEqual(["abc"]);
    await vi.advanceTimersByTimeAsync(10);
    pacer.append("ghijk");
    await vi.advanceTimersByTimeAsync(100);
    expect(updates).toEqual(["abc", "abcdef", "abcdefghi", "abcdefghijk"]);
  });

  it("counts UTF-16 code units", () => {
    const updates: string[] = [];
    createStreamPacer((t) => updates.push(t), { chunkSize: 3 }).append("a😀bc");
    expect(updates).toEqual(["a😀"]);
  });

  it("starts again at once after going idle", async () => {
    const updates: number[] = [];
    const pacer = createStreamPacer((t) => updates.push(t.length));
    pacer.append(text(10));
    await vi.advanceTimersByTimeAsync(1000);
    pacer.append(text(70));
    expect(updates).toEqual([10, 60]);
  });

  it("finishes at once when everything is revealed, and a second finish releases the first", async () => {
    const pacer = createStreamPacer(() => {});
    await expect(pacer.finish()).resolves.toBeUndefined();
    pacer.append(text(200));
    const first = track(pacer.finish());
    const second = track(pacer.finish());
    await vi.advanceTimersByTimeAsync(0);
    expect(first.done).toBe(true);
    expect(second.done).toBe(false);
    await vi.advanceTimersByTimeAsync(3 * 60);
    expect(second.done).toBe(true);
  });

  it("abort releases a waiting finish and reveals nothing more", async () => {
    const updates: number[] = [];
    const pacer = createStreamPacer((t) => updates.push(t.length));
    pacer.append(text(200));
    const finished = track(pacer.finish());
    pacer.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(finished.done).toBe(true);
    pacer.append(text(10));
    await vi.advanceTimersByTimeAsync(1000);
    expect(updates).toEqual([50]);
    expect(vi.getTimerCount()).toBe(0);
    const after = track(pacer.finish());
    await vi.advanceTimersByTimeAsync(0);
    expect(after.done).toBe(true);
  });

  // The whole backlog appended at once to an idle pacer, each delay at its
  // longest or its mean: the first and largest step, and when the last
  // character shows.
  async function drain(backlog: number, random: number) {
    vi.spyOn(Math, "random").mockReturnValue(random);
    const steps: number[] = [];
    let shown = 0;
    const start = performance.now();
    let doneAt = start;
    const pacer = createStreamPacer((t) => {
      steps.push(t.length - shown);
      shown = t.length;
      doneAt = performance.now();
    });
    pacer.append("x".repeat(backlog));
    await vi.advanceTimersByTimeAsync(60 * 1000);
    expect(shown).toBe(backlog);
    return { first: steps[0], largest: Math.max(...steps), steps: steps.length, ms: doneAt - start };
  }

  // Delays run whole milliseconds under the fake clock: 59 ms at the longest.
  it.each([
    // Within ten seconds of the pace: today's steps, today's time.
    [120, 0.5, 3, 100],
    [9_999, 0.5, 200, 9_950],
    [10_000, 0.5, 200, 9_950],
    [10_000, 0.9999, 200, 11_741],
  ])("a backlog of %i characters (random %f): steps of 50, %i steps, all shown after %i ms", async (backlog, random, steps, ms) => {
    expect(await drain(backlog, random)).toEqual({ first: 50, largest: 50, steps, ms });
  });

  it.each([
    // Beyond it: larger steps from the first on, about as large to the end;
    // all revealed in time for the finished panel to show within ten seconds.
    [10_001, 0.9999, 64],
    [10_001, 0, 64],
    [100_000, 0.9999, 637],
  ])("a backlog of %i characters (random %f): steps of %i and a little more, all shown within ten seconds", async (backlog, random, first) => {
    const d = await drain(backlog, random);
    expect(d.first).toBe(first);
    expect(d.largest).toBeLessThanOrEqual(first * 1.05);
    expect(d.ms).toBeLessThanOrEqual(CATCH_UP_MS - TAKE_OVER_MS);
    expect(d.ms).toBeGreaterThan(CATCH_UP_MS * 0.7);
  });

  it.each([
    // A cheap page: the first catch-up step is FIRST_CATCH_UP_CHARS, then they grow to what the ten seconds need.
    [1_600_000, 0.5, 9_581],
    [2_000_000, 0.9999, 11_977],
  ])("a backlog of %i characters (random %f) on a quick page: a first step of FIRST_CATCH_UP_CHARS, then up to %i, all shown within ten seconds", async (backlog, random, size) => {
    const d = await drain(backlog, random);
    expect(d.first).toBe(FIRST_CATCH_UP_CHARS);
    expect(d.largest).toBeGreaterThan(size * 0.9);
    expect(d.largest).toBeLessThanOrEqual(size * 1.1);
    expect(d.ms).toBeLessThanOrEqual(CATCH_UP_MS - TAKE_OVER_MS);
  });

  /**
   * Drains `backlog` on a page that is busy `msPerChar` for each character a
   * step reveals and `stepMs` for any step, and `frameMs` more painting the
   * frame after each step; step `i` costs `spikes[i]` more.
   */
  async function drainBusy(backlog: number, msPerChar: number, limitMs: number, frameMs = 0, stepMs = 0, spikes: Record<number, number> = {}) {
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const clock = performance.now.bind(performance);
    let busy = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock() + busy);
    const steps: number[] = [];
    let shown = 0;
    const pacer = createStreamPacer((t) => {
      const cost = (t.length - shown) * msPerChar + stepMs + (spikes[steps.length] ?? 0);
      steps.push(cost);
      busy += cost;
      shown = t.length;
      if (frameMs > 0) setTimeout(() => (busy += frameMs), 0);
    });
    const start = performance.now();
    pacer.append("x".repeat(backlog));
    while (shown < backlog && performance.now() - start < limitMs) await vi.advanceTimersByTimeAsync(5);
    return { shown, steps, ms: performance.now() - start, busy };
  }

  it("sizes catch-up steps to the budget: on a page drawing 1,000 characters a millisecond, 1.6 MB still within ten seconds, the page free as long as it is busy", async () => {
    const d = await drainBusy(1_600_000, 0.001, 30_000);
    expect(d.shown).toBe(1_600_000);
    expect(Math.max(...d.steps.slice(1))).toBeLessThanOrEqual(STEP_BUDGET_MS * 1.3);
    expect(d.ms).toBeLessThanOrEqual(CATCH_UP_MS + STEP_BUDGET_MS);
    expect(d.ms - d.busy).toBeGreaterThanOrEqual(d.busy);
  });

  it("steps a page that cannot keep up at the pace as soon as it was free as long as busy: 1 MB at 250 characters a millisecond within ten seconds", async () => {
    const d = await drainBusy(1_000_000, 0.004, 60_000);
    expect(d.shown).toBe(1_000_000);
    expect(Math.max(...d.steps.slice(1))).toBeLessThanOrEqual(STEP_BUDGET_MS * 1.3);
    expect(d.ms).toBeLessThanOrEqual(CATCH_UP_MS);
    expect(d.ms - d.busy).toBeGreaterThanOrEqual(d.busy * 0.9);
  });

  it("sizes catch-up steps by their own drawing, not by a frame that costs the same whatever their size: 1 MB at 250 characters a millisecond and 100 ms a frame", async () => {
    const d = await drainBusy(1_000_000, 0.004, 60_000, 100);
    expect(d.shown).toBe(1_000_000);
    expect(Math.max(...d.steps.slice(1))).toBeLessThanOrEqual(STEP_BUDGET_MS * 1.3);
    // Steps of 512 characters, the least, would take over six minutes.
    expect(Math.max(...d.steps.slice(1))).toBeGreaterThan(STEP_BUDGET_MS * 0.7);
  });

  it("makes catch-up steps larger, not smaller, on a page where any step costs more than the budget: 1 MB at 22 ms a step and 1,000 characters a millisecond within ten seconds", async () => {
    const d = await drainBusy(1_000_000, 0.001, 60_000, 0, 22);
    expect(d.shown).toBe(1_000_000);
    expect(Math.max(...d.steps.slice(1))).toBeLessThanOrEqual(STEP_LIMIT_MS * 1.1);
    expect(d.ms).toBeLessThanOrEqual(CATCH_UP_MS);
  });

  it("grows its steps again after one costly step early on: 1 MB at 1,000 characters a millisecond within ten seconds though the second step took 300 ms", async () => {
    const d = await drainBusy(1_000_000, 0.001, 60_000, 0, 0, { 1: 300 });
    expect(d.shown).toBe(1_000_000);
    expect(d.ms).toBeLessThanOrEqual(CATCH_UP_MS + 300);
    expect(Math.max(...d.steps.slice(2))).toBeLessThanOrEqual(STEP_BUDGET_MS * 1.3);
  });

  it("keeps to the budget on a slow page, and takes longer than ten seconds rather than holding the page", async () => {
    // 50 KB a second: no step the page cannot draw within the budget.
    const d = await drainBusy(1_000_000, 0.02, 120_000);
    expect(d.shown).toBe(1_000_000);
    expect(Math.max(...d.steps.slice(1))).toBeLessThanOrEqual(STEP_BUDGET_MS * 1.3);
    expect(d.steps[0]).toBeLessThanOrEqual(FIRST_CATCH_UP_CHARS * 0.02);
    expect(d.ms).toBeGreaterThan(CATCH_UP_MS);
  });

  it.each([
    // size, busy ms, allowance before → after
    [8192, 0, 8192, 16384],
    [8192, 10, 8192, 16384],
    [8192, 40, 8192, 4096],
    [8192, 400, 8192, 512],
    [100, 400, 8192, 8192],
    [3000, 30, 3000, 2000],
    [2048, 5, 2048, 4096],
  ])("nextAllowance(%i chars, %i ms, %i) is %i: what fits the budget, at most twice the last step, at least 512", (size, ms, allowance, next) => {
    expect(nextAllowance(size, ms, allowance)).toBe(next);
  });

  it.each([
    // size, busy ms, another step → the next allowance
    ["a cost every step pays: larger steps, up to the limit in all", 1024, 25, { size: 512, ms: 24 }, 1638],
    ["the same, seen from a smaller step", 512, 24, { size: 2048, ms: 26 }, 853],
    ["a cost every step pays at the limit already: no larger steps", 1024, 41, { size: 512, ms: 40 }, 999],
    ["a cost by the character: the budget", 2048, 40, { size: 1024, ms: 20 }, 1024],
    ["a step of about the smallest one's size: by its own cost", 1100, 40, { size: 1024, ms: 20 }, 550],
    ["a cheaper larger step: larger steps", 4096, 10, { size: 2048, ms: 30 }, 8192],
  ])("nextAllowance after %s", (_name, size, ms, smallest, next) => {
    expect(nextAllowance(size, ms, size, smallest)).toBe(next);
  });

  it("reveals at most LONGEST_REVEALED of a longer text, within ten seconds, and finish resolves then", async () => {
    const updates: number[] = [];
    const pacer = createStreamPacer((t) => updates.push(t.length));
    pacer.append("x".repeat(LONGEST_REVEALED - 10));
    pacer.append("y".repeat(3_000_000));
    const finished = track(pacer.finish());
    await vi.advanceTimersByTimeAsync(CATCH_UP_MS);
    expect(updates.at(-1)).toBe(LONGEST_REVEALED);
    expect(finished.done).toBe(true);
  });

  it("abort stops a catch-up at once", async () => {
    const updates: number[] = [];
    const pacer = createStreamPacer((t) => updates.push(t.length));
    pacer.append("x".repeat(1_000_000));
    await vi.advanceTimersByTimeAsync(500);
    pacer.abort();
    const count = updates.length;
    await vi.advanceTimersByTimeAsync(CATCH_UP_MS);
    expect(updates).toHaveLength(count);
    expect(updates.at(-1)).toBeLessThan(1_000_000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    // backlog, steps left, step
    [0, 167, 50],
    [10_000, 200, 50],
    [10_001, 167, 60],
    [1_600_000, 167, 9_581],
    [1_600_000, 1, 1_600_000],
    [1_600_000, 0, 1_600_000],
  ])("stepSize(%i, %i) is %i", (backlog, left, size) => {
    expect(stepSize(backlog, left, 50)).toBe(size);
  });

  it.each([
    [CATCH_UP_MS, 167],
    [59, 1],
    [60, 2],
    [0, 1],
    [-5, 1],
  ])("stepsWithin(%i ms) is %i at the default pace", (ms, steps) => {
    expect(stepsWithin(ms, STREAM_PACER_DEFAULTS)).toBe(steps);
  });

  it("keeps the documented defaults", () => {
    expect(STREAM_PACER_DEFAULTS).toEqual({ chunkSize: 50, delayMs: 50, jitterMs: 10 });
  });
});

describe("listenStreamEvent", () => {
  let target: EventTarget;
  const calls: { id: number; cmd: string; args: Record<string, unknown> }[] = [];

  beforeEach(() => {
    calls.length = 0;
    target = new EventTarget();
    (globalThis as { window?: unknown }).window = target;
    // The shell: answers listen with an id and unlisten with nothing.
    target.addEventListener(INVOKE_EVENT, (e) => {
      const detail = (e as CustomEvent<string>).detail;
      const cut = detail.indexOf("\n");
      const id = Number(detail.slice(0, cut));
      calls.push({ id, ...JSON.parse(detail.slice(cut + 1)) });
      target.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: `${id}\n{"ok":${id}}` }));
    });
  });

  afterEach(() => {
    resetBridgeForTests();
    delete (globalThis as { window?: unknown }).window;
  });

  const send = (event: string, payload: unknown) =>
    target.dispatchEvent(new CustomEvent(BACKEND_EVENT, { detail: { event, payload: JSON.stringify(payload) } }));

  it("feeds the event's content into a pacer while the view is live, and stops on unlisten", async () => {
    const updates: string[] = [];
    const live = { current: true };
    const { buffer, unlisten } = await listenStreamEvent("generate:chunk", (t) => updates.push(t), live, {
      jitterMs: 0,
    });
    expect(calls.map((c) => [c.cmd, c.args.event])).toEqual([["plugin:event|listen", "generate:chunk"]]);

    send("generate:chunk", { content: '{"type":' });
    send("debug:chunk", { content: "other job" });
    send("generate:chunk", { content: ' "coding"' });
    live.current = false;
    send("generate:chunk", { content: "dropped" });
    live.current = true;
    send("generate:chunk", { content: "}" });
    await buffer.finish();
    expect(updates.at(-1)).toBe('{"type": "coding"}');

    unlisten();
    expect(calls.at(-1)?.cmd).toBe("plugin:event|unlisten");
    send("generate:chunk", { content: "late" });
    await vi.advanceTimersByTimeAsync(100);
    expect(updates.at(-1)).toBe('{"type": "coding"}');
    buffer.abort();
  });

  it("starts afresh on restart: the old pacer reveals nothing more, the new one paces from an empty text", async () => {
    const updates: string[] = [];
    const sub = await listenStreamEvent("generate:chunk", (t) => updates.push(t), { current: true }, { chunkSize: 4, jitterMs: 0 });
    const first = sub.buffer;
    send("generate:chunk", { content: "failed attempt" });
    expect(updates).toEqual(["fail"]);
    sub.restart();
    expect(updates.at(-1)).toBe("");
    expect(sub.buffer).not.toBe(first);
    send("generate:chunk", { content: "answer" });
    await vi.advanceTimersByTimeAsync(200);
    expect(updates).toEqual(["fail", "", "answ", "answer"]);
    sub.unlisten();
    sub.buffer.abort();
  });
});
