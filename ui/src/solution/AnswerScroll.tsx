// The scroll box an answer is drawn in, streamed or finished. It is small
// and light so the main view can hold it while the sections' chunk loads.
import { useCallback, useEffect, useRef, type ReactNode, type Ref } from "react";
import { rem } from "../widgets/rem";
import { watchScrollRest } from "./scrollRest";
import "./solution.css";

/** The finished solution's panel, fading in when it takes the answer over. */
export const SOLUTION_PANEL_CLASS = "solution-panel solution-panel-fade-in";

function handTo<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

export function AnswerScroll({ containerRef, children }: { containerRef?: Ref<HTMLDivElement>; children: ReactNode }) {
  const box = useRef<HTMLDivElement | null>(null);
  const setBox = useCallback(
    (el: HTMLDivElement | null) => {
      box.current = el;
      handTo(containerRef, el);
    },
    [containerRef],
  );
  useEffect(() => (box.current ? watchScrollRest(box.current) : undefined), []);
  return (
    <div ref={setBox} className="solution-panel__content" style={{ padding: `${rem(16)} ${rem(20)}` }}>
      {children}
    </div>
  );
}
