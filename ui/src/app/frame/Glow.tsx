import { GLOW_SHADOWS, glowLayer } from "./glow";

const LAYERS = GLOW_SHADOWS.map(glowLayer);

/** The workflow glow inside the view's edges, in the colour its state gives it. */
export function Glow() {
  return (
    <div className="workflow-glow" aria-hidden="true">
      {LAYERS.map((style, i) => (
        <div key={i} style={style} />
      ))}
    </div>
  );
}
