// Drawing a large thing in slices: while it grows by a little at a time (an
// answer streaming in) all of it is drawn at once; after a large jump (a
// whole answer at once, a new one in its place) it is drawn a slice more per
// task, so that no single task holds the page for long.
import { useEffect, useReducer, useRef } from "react";
import { flushSync } from "react-dom";

/**
 * How many of `total` units to draw now. `fresh` says the sequence is not
 * the one drawn before, but a new one: it is drawn again from the start.
 * `slice` is how many units a task draws, or where a task that starts at a
 * unit ends.
 */
export function useSliced(total: number, fresh: boolean, slice: number | ((from: number) => number)): number {
  const drawn = useRef(0);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const from = fresh ? 0 : Math.min(drawn.current, total);
  const end = typeof slice === "number" ? from + slice : Math.max(from + 1, slice(from));
  const next = Math.min(end, total);
  drawn.current = next;
  useEffect(() => {
    if (next >= total) return;
    // Each slice in a task of its own, drawn at once: batched with other
    // updates it would make one long task again.
    const timer = setTimeout(() => flushSync(redraw), 0);
    return () => clearTimeout(timer);
  }, [next, total]);
  return next;
}
