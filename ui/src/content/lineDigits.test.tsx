// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CodeBlock } from "./CodeBlock";
import { catchUpOrder, chunksInSight, CHUNKS_PER_TASK } from "./lineDigits";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the order chunks take a new width in", () => {
  it.each([
    [5, 0, 0, [0, 1, 2, 3, 4]],
    [6, 2, 3, [2, 3, 4, 1, 5, 0]],
    [4, 3, 3, [3, 2, 1, 0]],
    [3, 0, -1, [0, 1, 2]],
  ])("%i chunks, %i to %i in sight: %j", (count, from, to, order) => {
    expect(catchUpOrder(count, from, to)).toEqual(order);
  });

  // Chunks of 64 rows from line 0, 10 px a row, in a 300 px window.
  const firsts = [0, 64, 128, 192];
  it.each([
    ["the block's top in sight", 100, [0, 0]],
    ["scrolled to the second chunk", -700, [1, 1]],
    ["across two chunks", -500, [0, 1]],
    ["the block above the window", -5000, [3, 3]],
    ["the block below it", 900, [0, 0]],
  ])("%s", (_, top, expected) => {
    expect(chunksInSight(firsts, 256, top, 2560, 300)).toEqual(expected);
  });
});

const lines = (n: number) => Array.from({ length: n }, (_, i) => `x${i} = ${i}`).join("\n");

describe("a long block growing into another digit", () => {
  it("gives the chunks in sight the new width at once and the others a few per task", async () => {
    vi.useFakeTimers();
    // The block's top 640 px above the window: rows 35 to 78 (18 px each) in a 768 px window.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const rows = this.querySelectorAll(".token-line").length;
      return { top: -640, height: rows * 18, bottom: rows * 18 - 640, left: 0, right: 0, width: 0, x: 0, y: -640, toJSON: () => ({}) } as DOMRect;
    });
    const { container, rerender } = render(<CodeBlock code={lines(990)} language="python" theme="oneDark" />);
    await act(async () => {
      await vi.runAllTimersAsync();
    });
    const chunks = () => [...container.querySelectorAll(".code-chunk")];
    const digits = () => chunks().map((c) => (c.classList.contains("code-digits-4") ? 4 : c.classList.contains("code-digits-3") ? 3 : 0));
    expect(container.querySelectorAll(".token-line")).toHaveLength(990);
    expect(new Set(digits())).toEqual(new Set([3]));

    const changed: number[] = [];
    const observer = new MutationObserver((records) => changed.push(records.filter((r) => r.attributeName === "class").length));
    observer.observe(container, { subtree: true, attributes: true, attributeFilter: ["class"] });
    rerender(<CodeBlock code={lines(1010)} language="python" theme="oneDark" />);
    await act(async () => {});
    // The two chunks in sight, no other.
    expect(digits().slice(0, 2)).toEqual([4, 4]);
    expect(digits().filter((d) => d === 3).length).toBe(chunks().length - 2);
    expect(changed.reduce((a, b) => a + b, 0)).toBe(2);

    changed.length = 0;
    while (digits().includes(3)) {
      await act(async () => {
        await vi.advanceTimersToNextTimerAsync();
      });
    }
    expect(Math.max(...changed)).toBeLessThanOrEqual(CHUNKS_PER_TASK);
    expect(changed.filter((n) => n > 0).length).toBeGreaterThan(1);
    expect(container.querySelector("pre")!.className).not.toMatch(/digits/);
    observer.disconnect();
  });
});
