// The answer box's scrollbar at rest. WebKitGTK's overlay scrollbar shows
// whenever the box's content grows or scrolls and, 2 s after the last time,
// fades out over 3 s at 60 frames a second: with compositing off each frame
// repaints the box's edge, over a second of CPU after every answer and every
// scroll. Hiding the bar does not stop the fade (the engine keeps animating
// it); a box without scrollbars has none to fade. So once the box has been
// still a while, well within that delay, it stops being a scroll box
// (`overflow: hidden`, which keeps its place and lets scripts scroll it) and
// the bar goes at once instead of fading; growth, a scroll, the pointer over
// the box, the wheel or a key make it a scroll box again, with its bar as
// the engine draws it.

/** The class that makes the box no scroll box while it rests. */
export const SCROLL_REST_CLASS = "solution-panel__content--rest";

/** Still this long, the box rests: under the engine's 2 s before the fade, with room for a late timer. */
export const SCROLL_REST_MS = 1400;

/** How near the box's right or bottom edge the pointer is on the scrollbar, in px. */
const BAR_REACH = 16;

/** Watches `box` until the returned function is called. */
export function watchScrollRest(box: HTMLElement, restMs = SCROLL_REST_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The pointer on the bar or holding a button down over the box: the bar
  // may be dragged, and the engine keeps it; it rests after that.
  let onBar = false;
  let held = false;
  const rest = () => {
    timer = undefined;
    if (!onBar && !held) box.classList.add(SCROLL_REST_CLASS);
  };
  const wait = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(rest, restMs);
  };
  const wake = () => {
    if (box.classList.contains(SCROLL_REST_CLASS)) box.classList.remove(SCROLL_REST_CLASS);
    wait();
  };
  // The wheel and the keys scroll the box after their listeners ran: a
  // resting box is made a scroll box again before that, with its style in
  // force (reading a size brings it up to date).
  const input = () => {
    if (!box.classList.contains(SCROLL_REST_CLASS)) return;
    wake();
    void box.offsetHeight;
  };
  const moved = (e: PointerEvent) => {
    const r = box.getBoundingClientRect();
    onBar = e.clientX >= r.right - BAR_REACH || e.clientY >= r.bottom - BAR_REACH;
    wake();
  };
  const pressed = () => {
    held = true;
    wake();
  };
  const released = () => {
    if (!held) return;
    held = false;
    wait();
  };
  const left = () => {
    onBar = false;
    wait();
  };
  const growth = new MutationObserver(wake);
  growth.observe(box, { childList: true, subtree: true, characterData: true });
  box.addEventListener("scroll", wake, { passive: true });
  box.addEventListener("pointermove", moved, { passive: true });
  box.addEventListener("pointerdown", pressed);
  box.addEventListener("pointerleave", left);
  box.addEventListener("wheel", input, { passive: true });
  window.addEventListener("keydown", input, true);
  window.addEventListener("pointerup", released);
  window.addEventListener("pointercancel", released);
  wait();
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    growth.disconnect();
    box.removeEventListener("scroll", wake);
    box.removeEventListener("pointermove", moved);
    box.removeEventListener("pointerdown", pressed);
    box.removeEventListener("pointerleave", left);
    box.removeEventListener("wheel", input);
    window.removeEventListener("keydown", input, true);
    window.removeEventListener("pointerup", released);
    window.removeEventListener("pointercancel", released);
    box.classList.remove(SCROLL_REST_CLASS);
  };
}
