// Test and benchmark fixtures of the streamed view: fed through the pacer as
// the flows feed it.
import { useEffect, useLayoutEffect, useState } from "react";
import { flushSync } from "react-dom";
import { listenStreamEvent } from "../stream/listen";
import { createStreamPacer } from "../stream/pacer";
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

// Model deltas: this many characters every DELTA_MS, faster than the pacer reveals them.
const DELTA_CHARS = 100;
const DELTA_MS = 10;
// Time left after the last step for the diagrams to render.
const SETTLE_MS = 1500;

declare global {
  interface Window {
    __streamBench?: {
      /** Reads the answer at every pacer step, again in full each time when `straight`. */
      parseEverySteps(straight: boolean): { totalMs: number; longestMs: number; steps: number };
      run(): Promise<{ steps: number; wallMs: number; updateMs: number; longestUpdateMs: number; sections: number }>;
      /** Marks "idle-start" and, `ms` later, "idle-end" with the finished answer on screen. */
      idle(ms: number): Promise<void>;
    };
  }
}

/** The benchmark's stream: `answer` fed in deltas, revealed by the pacer at its pace. */
export function StreamBench({ answer, mode, ...props }: ViewProps & { answer: string }) {
  const [text, setText] = useState("");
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
      run() {
        flushSync(() => setText(""));
        return new Promise((resolve) => {
          let steps = 0;
          let updateMs = 0;
          let longestUpdateMs = 0;
          const pacer = createStreamPacer((revealed) => {
            const t0 = performance.now();
            flushSync(() => setText(revealed));
            const ms = performance.now() - t0;
            updateMs += ms;
            longestUpdateMs = Math.max(longestUpdateMs, ms);
            steps++;
          });
          performance.mark("stream-start");
          const started = performance.now();
          let sent = 0;
          const feed = setInterval(() => {
            pacer.append(answer.slice(sent, sent + DELTA_CHARS));
            sent += DELTA_CHARS;
            if (sent < answer.length) return;
            clearInterval(feed);
            void pacer.finish().then(() => {
              const wallMs = performance.now() - started;
              setTimeout(() => {
                performance.mark("stream-end");
                const sections = document.querySelectorAll("section[data-section]").length;
                resolve({ steps, wallMs, updateMs, longestUpdateMs, sections });
              }, SETTLE_MS);
            });
          }, DELTA_MS);
        });
      },
      idle(ms) {
        performance.mark("idle-start");
        return new Promise((resolve) =>
          setTimeout(() => {
            performance.mark("idle-end");
            resolve();
          }, ms),
        );
      },
    };
    return () => {
      delete window.__streamBench;
    };
  }, [answer, mode]);
  return <StreamingSolutionView streamingContent={text} mode={mode} {...props} />;
}
