import type { Ref } from "react";
import type { Mode } from "../shell/types/settings";
import { AnswerScroll } from "./AnswerScroll";
import { AnswerSections, type AnswerLooks } from "./AnswerSections";

export interface StreamingSolutionViewProps extends AnswerLooks {
  /** The revealed text of the answer so far. */
  streamingContent: string;
  mode: Mode;
  /** Handed the scrolling container. */
  containerRef?: Ref<HTMLDivElement>;
}

/** An answer drawn section by section while it streams in. */
export function StreamingSolutionView({ containerRef, ...props }: StreamingSolutionViewProps) {
  return (
    <AnswerScroll containerRef={containerRef}>
      <AnswerSections {...props} />
    </AnswerScroll>
  );
}
