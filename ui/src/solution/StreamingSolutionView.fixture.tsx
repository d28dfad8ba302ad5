// Test and benchmark fixtures of the streamed view: fed through the pacer as
// the flows feed it.
import { useEffect, useLayoutEffect, useState } from "react";
import type { Mode } from "../shell/types/settings";
import { listenStreamEvent } from "../stream/listen";
import { parseSolutionJson } from "../stream/solution";
import { createStreamedRecordTracker } from "./streamedRecord";
import { StreamingSolutionView, type StreamingSolutionViewProps } from "./StreamingSolutionView";

type ViewProps = Omit<StreamingSolutionViewProps, "streamingContent">;

declare global {
  interface Window {
    /** The sections drawn after each revealed step that changed them. */
    __sectionsSeen?: string[][];
  }
}

/** The view fed by a chunk event through the pacer, as the generate flow feeds it. */
export function PacedStreamingView({ event = "generate:chunk", ...props }: ViewProps & { event?: string }) {
  const [text, setText] = useState("");
  useLayoutEffect(() => {
    const seen = (window.__sectionsSeen ??= []);
    const now = [...document.querySelectorAll("section[data-section]")].map((e) => e.getAttribute("data-section")!);
    if (JSON.stringify(now) !== JSON.stringify(seen.at(-1) ?? [])) seen.push(now);
  }, [text]);
  useEffect(() => {
    window.__sectionsSeen = [];
    const live = { current: true };
    const subscription = listenStreamEvent(event, setText, live);
    return () => {
      live.current = false;
      subscription.then(({ buffer, unlisten }) => {
        buffer.abort();
        unlisten();
      });
    };
  }, [event]);
  return <StreamingSolutionView streamingContent={text} {...props} />;
}

declare global {
  interface Window {
    __streamBench?: {
      /** Reads the answer at every pacer step, again in full each time when `straight`. */
      parseEverySteps(straight: boolean): { totalMs: number; longestMs: number; steps: number };
    };
  }
}

/** The benchmark's peer: the reading alone of `answer` at every pacer step; draws nothing. */
export function StreamBench({ answer, mode }: { answer: string; mode: Mode }) {
  useEffect(() => {
    window.__streamBench = {
      parseEverySteps(straight) {
        const read = createStreamedRecordTracker(straight ? parseSolutionJson : undefined);
        let totalMs = 0;
        let longestMs = 0;
        let steps = 0;
        for (let n = 50; n < answer.length + 50; n += 50) {
          const t0 = performance.now();
          read(answer.slice(0, n), mode);
          const ms = performance.now() - t0;
          totalMs += ms;
          longestMs = Math.max(longestMs, ms);
          steps++;
        }
        return { totalMs, longestMs, steps };
      },
    };
    return () => {
      delete window.__streamBench;
    };
  }, [answer, mode]);
  return null;
}
