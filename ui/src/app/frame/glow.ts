// The workflow glow as gradients: the two blurred inset shadows it was cost
// a window without compositing a blur over the whole window at every frame
// (a frame of a streaming answer, a fade), 20–30 ms of the page's time on
// the CPU. The same shadows drawn as gradient strips along the edges cost
// about nothing.
//
// A blurred inset shadow of a rectangle at a point is 1 − fx·fy, fx and fy
// the parts of the blur kernel inside the unshadowed rectangle across and
// down. A strip along the left edge with alpha 1 − fx and one along the top
// with 1 − fy, laid one over the other, give 1 − fx·fy where they meet: the
// shadow, corners too. The colour's own alpha is the layer's opacity, laid
// over the strips once (not on each, which would not give the same corners).

export interface InsetShadow {
  /** The blur radius, px: a Gaussian blur of standard deviation half of it. */
  blur: number;
  spread: number;
  /** The colour's alpha. */
  alpha: number;
}

/** The glow's shadows, in the state's colour. */
export const GLOW_SHADOWS: readonly InsetShadow[] = [
  { blur: 25, spread: 5, alpha: 0.5 },
  { blur: 50, spread: 25, alpha: 0.25 },
];

// Where the shadow is weaker than this it is not drawn (a tenth of a level of 255).
const FAINTEST = 0.1 / 255;

// The standard normal distribution function (Abramowitz and Stegun 7.1.26,
// within 1.5e-7).
function normal(z: number): number {
  const x = Math.abs(z) / Math.SQRT2;
  const t = 1 / (1 + 0.3275911 * x);
  const erf = 1 - ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * Math.exp(-x * x);
  return z >= 0 ? (1 + erf) / 2 : (1 - erf) / 2;
}

/** The shadow's strength (0 to 1, before the colour's alpha) `x` px in from the edge. */
export function insetShadowAt(x: number, { blur, spread }: InsetShadow): number {
  if (blur === 0) return x < spread ? 1 : 0;
  return normal((spread - x) / (blur / 2));
}

/** How far in from the edge the shadow is drawn, px. */
export function insetShadowDepth(shadow: InsetShadow): number {
  let x = Math.ceil(shadow.spread);
  while (insetShadowAt(x, shadow) * shadow.alpha > FAINTEST) x++;
  return x;
}

export interface GlowLayer {
  backgroundImage: string;
  backgroundSize: string;
  backgroundPosition: string;
  backgroundRepeat: string;
  opacity: number;
}

// Stops every STEP px: between them the gradient's straight line is within
// half a level of the curve.
const STEP = 3;

/** One shadow as four strips in the current colour, and its alpha as opacity. */
export function glowLayer(shadow: InsetShadow): GlowLayer {
  const depth = insetShadowDepth(shadow);
  const stops: string[] = [];
  for (let x = 0; ; x = Math.min(depth, x + STEP)) {
    const strength = Math.round(insetShadowAt(x + 0.5, shadow) * 10000) / 100;
    stops.push(`color-mix(in srgb, currentColor ${strength}%, transparent) ${x + 0.5}px`);
    if (x >= depth) break;
  }
  const gradient = (to: string) => `linear-gradient(${to}, ${stops.join(", ")})`;
  return {
    backgroundImage: ["to right", "to left", "to bottom", "to top"].map(gradient).join(", "),
    backgroundSize: `${depth}px 100%, ${depth}px 100%, 100% ${depth}px, 100% ${depth}px`,
    backgroundPosition: "left top, right top, left top, left bottom",
    backgroundRepeat: "no-repeat",
    opacity: shadow.alpha,
  };
}
