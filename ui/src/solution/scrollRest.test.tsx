// @vitest-environment jsdom
// The answer box stops being a scroll box once still, so no scrollbar of it
// fades, and is one again on growth, a scroll, the pointer, the wheel or a key.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnswerScroll } from "./AnswerScroll";
import { SCROLL_REST_CLASS, SCROLL_REST_MS } from "./scrollRest";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function box() {
  let el: HTMLDivElement | null = null;
  const view = render(
    <AnswerScroll containerRef={(e) => void (el = e)}>
      <p>answer</p>
    </AnswerScroll>,
  );
  if (!el) throw new Error("no box handed over");
  const laidOut = el as HTMLDivElement;
  vi.spyOn(laidOut, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 400, 300));
  return { el: laidOut, view };
}

const rests = (el: HTMLElement) => el.classList.contains(SCROLL_REST_CLASS);
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("AnswerScroll at rest", () => {
  it("stops being a scroll box once still, before the engine's fade would start", () => {
    const { el } = box();
    wait(SCROLL_REST_MS - 1);
    expect(rests(el)).toBe(false);
    wait(1);
    expect(rests(el)).toBe(true);
    expect(SCROLL_REST_MS).toBeLessThan(2000);
  });

  const pointer = (type: string, x = 10, y = 10) => (el: HTMLElement) =>
    el.dispatchEvent(Object.assign(new Event(type), { clientX: x, clientY: y }));

  it.each([
    ["a scroll", (el: HTMLElement) => el.dispatchEvent(new Event("scroll"))],
    ["the pointer moving over the box", pointer("pointermove")],
    ["growth", (el: HTMLElement) => el.appendChild(document.createElement("p"))],
    ["the wheel", (el: HTMLElement) => el.dispatchEvent(new Event("wheel"))],
    ["a key", () => window.dispatchEvent(new Event("keydown"))],
  ])("%s brings it back and the wait starts again", async (_, wake) => {
    const { el } = box();
    wait(SCROLL_REST_MS);
    expect(rests(el)).toBe(true);
    await act(async () => wake(el));
    expect(rests(el)).toBe(false);
    wait(SCROLL_REST_MS - 1);
    expect(rests(el)).toBe(false);
    wait(1);
    expect(rests(el)).toBe(true);
  });

  it("rests under a still pointer, but not while the pointer is on the bar or holds a button", () => {
    const { el } = box();
    pointer("pointermove", 200, 150)(el);
    wait(SCROLL_REST_MS);
    expect(rests(el)).toBe(true);

    pointer("pointermove", 395, 150)(el); // on the bar
    wait(SCROLL_REST_MS * 3);
    expect(rests(el)).toBe(false);
    el.dispatchEvent(new Event("pointerleave"));
    wait(SCROLL_REST_MS);
    expect(rests(el)).toBe(true);

    pointer("pointerdown", 200, 150)(el); // a drag, say
    wait(SCROLL_REST_MS * 3);
    expect(rests(el)).toBe(false);
    window.dispatchEvent(new Event("pointerup"));
    wait(SCROLL_REST_MS);
    expect(rests(el)).toBe(true);
  });

  it("stops watching when it goes", () => {
    const { el, view } = box();
    view.unmount();
    wait(SCROLL_REST_MS);
    expect(rests(el)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
