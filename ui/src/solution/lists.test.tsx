// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LONGEST_SHOWN_LIST } from "../content/limits";
import { BulletList, DeepDiveList } from "./lists";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const items = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `Item ${from + i}`);
const drawn = (c: HTMLElement) => c.querySelectorAll("li").length;

// A thousand items through jsdom take seconds on a busy machine.
const HEAVY_MS = 60_000;

describe("long lists", () => {
  it("draw a list that arrives at once a slice per task, and each item that streams in at once", async () => {
    const { container, rerender } = render(<BulletList items={items(1000)} fontSize={12} codeTheme="oneDark" />);
    expect(drawn(container)).toBe(256);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(drawn(container)).toBe(512);
    await act(() => vi.runAllTimersAsync());
    expect(drawn(container)).toBe(1000);
    // Streaming on: the next item is there at once.
    rerender(<BulletList items={items(1001)} fontSize={12} codeTheme="oneDark" />);
    expect(drawn(container)).toBe(1001);
    expect(container.querySelectorAll("li")[1000].textContent?.trim()).toBe("Item 1000");
    // Another list in its place is drawn again from its start.
    rerender(<BulletList items={items(1000, 5000)} fontSize={12} codeTheme="oneDark" />);
    expect(drawn(container)).toBe(256);
    expect(container.querySelector("li")!.textContent?.trim()).toBe("Item 5000");
  }, HEAVY_MS);

  it("draw a slice of long items per task by their text, not only by their count", async () => {
    const long = Array.from({ length: 40 }, (_, i) => ({ title: `Dive ${i}`, bottleneck: "x".repeat(4000) }));
    const { container } = render(<DeepDiveList items={long} fontSize={12} codeTheme="oneDark" />);
    expect(container.querySelectorAll("h4").length).toBeLessThan(10);
    await act(() => vi.runAllTimersAsync());
    expect(container.querySelectorAll("h4").length).toBe(40);
  }, HEAVY_MS);

  it("keep a block's items as they are while only the last block changes", async () => {
    const first = items(200);
    const { container, rerender } = render(<BulletList items={first} fontSize={12} codeTheme="oneDark" />);
    const before = [...container.querySelectorAll("li")];
    rerender(<BulletList items={[...first.slice(0, 199), "Item 199, longer now"]} fontSize={12} codeTheme="oneDark" />);
    const after = [...container.querySelectorAll("li")];
    expect(after.slice(0, 199).every((li, i) => li === before[i])).toBe(true);
    expect(after[199].textContent?.trim()).toBe("Item 199, longer now");
  });

  it("cut after their longest drawn length, at once, however much of them is drawn yet", () => {
    render(<BulletList items={items(LONGEST_SHOWN_LIST + 1)} fontSize={12} codeTheme="oneDark" />);
    expect(screen.getByRole("note").textContent).toBe("Cut here: the rest of this list is too long to show.");
  }, HEAVY_MS);
});
