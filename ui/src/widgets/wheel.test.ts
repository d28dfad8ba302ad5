import { describe, expect, it } from "vitest";
import { canScrollFurther, wheelGoesToPage } from "./wheel";

// A box 100 px wide and high showing 300 px of width; scrolled `left` sideways.
const box = (left: number, height = 100) => ({
  scrollLeft: left,
  scrollTop: 0,
  scrollWidth: 300,
  scrollHeight: height,
  clientWidth: 100,
  clientHeight: 100,
});

describe("wheelGoesToPage", () => {
  it.each([
    // Mostly vertical with a small sideways part: the page, wherever the box is.
    [box(0), 10, 50, true],
    [box(100), -10, -50, true],
    [box(100), 3, 120, true],
    [box(200), 10, 50, true],
    [box(0), -10, 50, true],
    // Straight up or down: the engine hands it on by itself.
    [box(100), 0, 50, false],
    // Mostly sideways: the box.
    [box(100), 60, 10, false],
    [box(100), 50, 50, false],
    // A box that scrolls up and down itself keeps the wheel.
    [box(100, 400), 10, 50, false],
  ])("%j by (%i, %i): %s", (state, dx, dy, page) => {
    expect(wheelGoesToPage(state, dx, dy)).toBe(page);
  });
});

it.each([
  ["x", 0, 10, true],
  ["x", 0, -10, false],
  ["x", 200, 10, false],
  ["x", 199.6, 10, false],
  ["x", 200, -10, true],
  ["y", 0, 10, false],
  ["x", 50, 0, false],
] as const)("canScrollFurther along %s from %i by %i: %s", (axis, left, delta, further) => {
  expect(canScrollFurther(box(left), axis, delta)).toBe(further);
});
