// Boxes that scroll sideways (diagrams, code) inside the scrolling solution.
// A wheel turned mostly up or down over such a box is meant for the page,
// but as soon as the wheel has a small sideways part the engine gives all of
// it to the box, also at the box's end, and the page stands still. Such a
// wheel scrolls the page instead; a straight or mostly sideways one is left
// to the engine, which hands it on once the box cannot go further.
import { useEffect, type RefObject } from "react";

export interface ScrollState {
  scrollLeft: number;
  scrollTop: number;
  scrollWidth: number;
  scrollHeight: number;
  clientWidth: number;
  clientHeight: number;
}

/** Whether `el` can scroll further along `axis` in the direction of `delta`. */
export function canScrollFurther(el: ScrollState, axis: "x" | "y", delta: number): boolean {
  const [at, max] = axis === "x" ? [el.scrollLeft, el.scrollWidth - el.clientWidth] : [el.scrollTop, el.scrollHeight - el.clientHeight];
  return delta < 0 ? at > 0 : delta > 0 && at < max - 0.5;
}

/** Whether a wheel of (dx, dy) over `box` is to scroll the page rather than be left to the engine. */
export function wheelGoesToPage(box: ScrollState, dx: number, dy: number): boolean {
  return dx !== 0 && Math.abs(dy) > Math.abs(dx) && !canScrollFurther(box, "y", dy);
}

// A wheel's vertical distance in pixels.
function pixels(e: WheelEvent, page: HTMLElement): number {
  if (e.deltaMode === WheelEvent.DOM_DELTA_LINE) return e.deltaY * 40;
  if (e.deltaMode === WheelEvent.DOM_DELTA_PAGE) return e.deltaY * page.clientHeight;
  return e.deltaY;
}

// The nearest box around `el` that scrolls up and down and can go further by `dy`.
function verticalScroller(el: HTMLElement, dy: number): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    if (/auto|scroll/.test(getComputedStyle(p).overflowY) && canScrollFurther(p, "y", dy)) return p;
  }
  return null;
}

/** Lets a mostly vertical wheel over the sideways-scrolling box in `ref` scroll the page. */
export function useWheelToPage(ref: RefObject<HTMLElement | null>, active = true): void {
  useEffect(() => {
    const box = ref.current;
    if (!box || !active) return;
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey || e.defaultPrevented || !wheelGoesToPage(box, e.deltaX, e.deltaY)) return;
      const page = verticalScroller(box, e.deltaY);
      if (!page) return;
      e.preventDefault();
      page.scrollBy({ top: pixels(e, page) });
    };
    // Not passive: the engine must not also give the wheel to the box.
    box.addEventListener("wheel", onWheel, { passive: false });
    return () => box.removeEventListener("wheel", onWheel);
  }, [ref, active]);
}
