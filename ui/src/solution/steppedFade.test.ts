import { describe, expect, it } from "vitest";
import { steppedFade, type Bezier } from "./steppedFade";

// The eased value at time x (0..1), by bisection on the curve's parameter.
function eased([x1, y1, x2, y2]: Bezier, x: number): number {
  const c = (p1: number, p2: number, t: number) => 3 * p1 * t * (1 - t) ** 2 + 3 * p2 * t ** 2 * (1 - t) + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (c(x1, x2, mid) < x) lo = mid;
    else hi = mid;
  }
  return c(y1, y2, lo);
}

// The held value at offset `o`: the last keyframe at or before it.
const held = (frames: Keyframe[], o: number) => frames.filter((f) => (f.offset as number) <= o).at(-1)!.opacity as number;

describe("steppedFade", () => {
  const bezier: Bezier = [0.4, 0, 0.6, 1];

  it.each([
    [1, 0.94, 0, 0.5],
    [0.94, 1, 0.5, 1],
    [0, 1, 0, 1],
  ])("fades %f to %f between %f and %f in held steps of one level, within a level and a half of the eased curve (its ends need not be levels)", (from, to, start, end) => {
    const frames = steppedFade(from, to, bezier, start, end);
    expect(frames[0]).toMatchObject({ offset: start, opacity: from });
    const levels = frames.map((f) => Math.round((f.opacity as number) * 255));
    for (let i = 1; i < frames.length; i++) {
      expect(frames[i].offset as number).toBeGreaterThanOrEqual(frames[i - 1].offset as number);
      expect(Math.abs(levels[i] - levels[i - 1])).toBe(1);
    }
    expect(frames.every((f) => f.easing === "step-end" && (f.offset as number) <= end)).toBe(true);
    // Fewer keyframes than levels crossed, so no frame goes unchanged between them.
    expect(frames.length).toBe(Math.abs(Math.round(to * 255) - Math.round(from * 255)));
    for (let k = 0; k <= 100; k++) {
      const x = k / 100;
      const want = from + (to - from) * eased(bezier, x);
      expect(Math.abs(held(frames, start + (end - start) * x) - want)).toBeLessThanOrEqual(1.5 / 255);
    }
  });
});
