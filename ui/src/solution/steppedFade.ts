// An opacity fade as held steps, one per level an 8-bit display can show:
// eased smoothly, a slight fade still changes the page's picture every frame,
// and a web view that draws its animations on the main thread repaints the
// whole answer each time. Held, it draws only when the level changes, and
// looks the same.

export type Bezier = readonly [x1: number, y1: number, x2: number, y2: number];

const LEVELS = 255;
const SAMPLES = 2000;

// A cubic Bézier's coordinate at `t`, from 0 to 1 through p1 and p2.
const at = (p1: number, p2: number, t: number) => 3 * p1 * t * (1 - t) ** 2 + 3 * p2 * t ** 2 * (1 - t) + t ** 3;

/**
 * Keyframes from offset `start` to `end` fading `from` to `to` along the
 * easing `bezier`, each held ("step-end") until the level changes. The last
 * level's keyframe is the caller's next one.
 */
export function steppedFade(from: number, to: number, bezier: Bezier, start: number, end: number): Keyframe[] {
  const [x1, y1, x2, y2] = bezier;
  const level = (v: number) => Math.round(v * LEVELS);
  const frames: Keyframe[] = [{ offset: start, opacity: from, easing: "step-end" }];
  let last = level(from);
  for (let i = 1; i < SAMPLES; i++) {
    const t = i / SAMPLES;
    const now = level(from + (to - from) * at(y1, y2, t));
    if (now === last || now === level(to)) continue;
    last = now;
    frames.push({ offset: start + (end - start) * at(x1, x2, t), opacity: now / LEVELS, easing: "step-end" });
  }
  return frames;
}
