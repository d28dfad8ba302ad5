import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BACKEND_EVENT, INVOKE_EVENT, REPLY_EVENT, resetBridgeForTests } from "../shell/bridge";
import { listenStreamEvent } from "./listen";
import { STREAM_PACER_DEFAULTS, createStreamPacer } from "./pacer";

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
