// The scroll box an answer is drawn in, streamed or finished. It is small
// and light so the main view can hold it while the sections' chunk loads.
import type { ReactNode, Ref } from "react";
import { rem } from "../widgets/rem";
import "./solution.css";

/** The finished solution's panel, fading in when it takes the answer over. */
export const SOLUTION_PANEL_CLASS = "solution-panel solution-panel-fade-in";

export function AnswerScroll({ containerRef, children }: { containerRef?: Ref<HTMLDivElement>; children: ReactNode }) {
  return (
    <div ref={containerRef} className="solution-panel__content" style={{ padding: `${rem(16)} ${rem(20)}` }}>
      {children}
    </div>
  );
}
