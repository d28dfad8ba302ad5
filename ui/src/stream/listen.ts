// Feeds one back-end chunk event into a pacer while the receiving view lives.
import { listen, type UnlistenFn } from "../shell/bridge";
import { createStreamPacer, type StreamPacer, type StreamPacerOptions, type StreamUpdate } from "./pacer";

export interface ChunkPayload {
  content: string;
}

export interface StreamSubscription {
  /** The pacer the chunks go to (a new one after `restart`). */
  readonly buffer: StreamPacer;
  unlisten: UnlistenFn;
  /**
   * Drops what was received so far and paces the following chunks from an
   * empty text (the update callback is given ""): a fallback model answers
   * afresh after a failed attempt.
   */
  restart(): void;
}

/**
 * Subscribes to `event` and appends each payload's content to a new pacer,
 * only while `live.current` is set. The caller awaits `buffer.finish()` before
 * showing the final record and calls `buffer.abort()` and `unlisten()` when the
 * job ends, whatever the outcome.
 */
export async function listenStreamEvent(
  event: string,
  onUpdate: StreamUpdate,
  live: { readonly current: boolean },
  overrides?: Partial<StreamPacerOptions>,
): Promise<StreamSubscription> {
  let buffer = createStreamPacer(onUpdate, overrides);
  const unlisten = await listen<ChunkPayload>(event, (e) => {
    if (!live.current) return;
    const content = e.payload?.content;
    if (typeof content === "string") buffer.append(content);
  });
  return {
    get buffer() {
      return buffer;
    },
    unlisten,
    restart() {
      buffer.abort();
      buffer = createStreamPacer(onUpdate, overrides);
      onUpdate("");
    },
  };
}
