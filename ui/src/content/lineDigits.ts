// A long code block's line numbers grow a digit at 100, 1,000 and 10,000
// lines, and every row's number takes the new width. The engine restyles a
// row whether or not it is laid out, so 10,000 rows at once hold the page
// for hundreds of milliseconds. The chunks in sight take the new width at
// once; the others, which nobody sees meanwhile, a few per task, nearest
// first.
import { useEffect, useLayoutEffect, useReducer, useRef, type RefObject } from "react";
import { flushSync } from "react-dom";
import { digitsOf } from "./codeLooks";

/** How many chunks out of sight take a new width per task. */
export const CHUNKS_PER_TASK = 8;
/** The least time between two such tasks. */
const SLICE_GAP_MS = 16;

/** The order of `count` chunks to update: those from `from` to `to` (in sight) first, then outward. */
export function catchUpOrder(count: number, from: number, to: number): number[] {
  const order: number[] = [];
  for (let i = Math.max(0, from); i <= Math.min(to, count - 1); i++) order.push(i);
  for (let d = 1; order.length < count; d++) {
    if (to + d < count) order.push(to + d);
    if (from - d >= 0) order.push(from - d);
  }
  return order;
}

/**
 * The first and last chunk in sight, by their first lines `firsts`, of a
 * block of `rows` rows whose top is `top` px from the window's, `height` px
 * high, in a window `view` px high (the first alone when none is). Rows are
 * one height, so no chunk's own box is asked: asked for one out of sight,
 * the engine lays out its rows.
 */
export function chunksInSight(firsts: number[], rows: number, top: number, height: number, view: number): [number, number] {
  if (firsts.length === 0) return [0, -1];
  const row = rows > 0 ? height / rows : 0;
  if (!(row > 0)) return [0, 0];
  const chunkAt = (line: number) => {
    let lo = 0;
    let hi = firsts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (firsts[mid] <= line) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const first = Math.min(rows - 1, Math.max(0, Math.floor(-top / row)));
  const last = Math.min(rows - 1, Math.max(first, Math.floor((view - top) / row)));
  return [chunkAt(first), chunkAt(last)];
}

interface DigitsState {
  digits: number;
  count: number;
  /** Chunks (by first line) still drawn with the digits before, and those digits. */
  behind: Map<number, number>;
  /** Their order of update, once the chunks in sight are known. */
  queue: number[] | null;
  timer: ReturnType<typeof setTimeout> | null;
}

/**
 * The digits each chunk's line numbers are drawn with, by the chunk's first
 * line. `firsts` are the chunks' first lines in order, of `rows` rows in all,
 * drawn in `box`; `long` says the block is long enough to update in slices.
 */
export function useChunkDigits(firsts: number[], rows: number, long: boolean, box: RefObject<Element | null>): (first: number) => number {
  const digits = digitsOf(rows);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const ref = useRef<DigitsState | null>(null);
  const s = (ref.current ??= { digits, count: 0, behind: new Map(), queue: null, timer: null });
  // A new text: nothing drawn before is kept.
  if (firsts.length < s.count) {
    s.behind.clear();
    s.queue = null;
  }
  s.count = firsts.length;
  if (digits !== s.digits) {
    if (long) {
      for (const first of firsts) if (!s.behind.has(first)) s.behind.set(first, s.digits);
      s.queue = null;
    } else s.behind.clear();
    s.digits = digits;
  }

  useLayoutEffect(() => {
    if (s.behind.size === 0 || s.queue !== null || !box.current) return;
    // The chunks in sight change in this frame.
    const { top, height } = box.current.getBoundingClientRect();
    const [from, to] = chunksInSight(firsts, rows, top, height, window.innerHeight);
    const order = catchUpOrder(firsts.length, from, to).map((i) => firsts[i]);
    s.queue = order.slice(Math.max(0, to - from + 1));
    let changed = false;
    for (let i = from; i <= to; i++) changed = s.behind.delete(firsts[i]) || changed;
    if (changed) redraw();
  });

  useEffect(() => {
    if (s.behind.size === 0 || s.queue === null || s.timer !== null) return;
    const next = () => {
      const started = performance.now();
      const queue = s.queue ?? [];
      let n = 0;
      while (n < CHUNKS_PER_TASK && queue.length > 0) if (s.behind.delete(queue.shift()!)) n++;
      if (queue.length === 0) s.behind.clear();
      // Each slice in a task of its own, drawn at once; the timer stays set
      // meanwhile, so the drawing's effects start no second chain.
      flushSync(redraw);
      // The page is left free at least as long as a slice kept it busy.
      s.timer = s.behind.size > 0 ? setTimeout(next, Math.max(SLICE_GAP_MS, performance.now() - started)) : null;
    };
    s.timer = setTimeout(next, SLICE_GAP_MS);
  });
  useEffect(
    () => () => {
      const state = ref.current;
      if (state?.timer != null) clearTimeout(state.timer);
      if (state) state.timer = null;
    },
    [],
  );

  return (first) => s.behind.get(first) ?? s.digits;
}
