// Reveals streamed text at a steady, slightly irregular pace, so the view
// grows smoothly however the deltas arrive. Counts are UTF-16 code units.

export interface StreamPacerOptions {
  /** Characters revealed per step. */
  chunkSize: number;
  /** Base delay between steps, in milliseconds. */
  delayMs: number;
  /** Largest random deviation of a delay, either way. */
  jitterMs: number;
}

export const STREAM_PACER_DEFAULTS: Readonly<StreamPacerOptions> = Object.freeze({
  chunkSize: 50,
  delayMs: 50,
  jitterMs: 10,
});

export interface StreamPacer {
  append(text: string): void;
  /** Resolves once everything appended so far is revealed, or the pacer is aborted. */
  finish(): Promise<void>;
  abort(): void;
}

export type StreamUpdate = (revealed: string) => void;

export function createStreamPacer(onUpdate: StreamUpdate, overrides: Partial<StreamPacerOptions> = {}): StreamPacer {
  const { chunkSize, delayMs, jitterMs } = { ...STREAM_PACER_DEFAULTS, ...overrides };
  let buffer = "";
  let revealed = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let aborted = false;
  let waiting: (() => void) | null = null;

  const release = () => {
    const resolve = waiting;
    waiting = null;
    resolve?.();
  };

  const step = () => {
    revealed = Math.min(revealed + chunkSize, buffer.length);
    onUpdate(buffer.slice(0, revealed));
  };

  const schedule = () => {
    if (revealed >= buffer.length) {
      release();
      return;
    }
    const delay = Math.max(0, delayMs + (Math.random() * 2 - 1) * jitterMs);
    timer = setTimeout(() => {
      timer = null;
      if (aborted) return;
      step();
      schedule();
    }, delay);
  };

  return {
    append(text) {
      if (aborted || text === "") return;
      buffer += text;
      // A running chain of steps picks the text up.
      if (timer !== null) return;
      step();
      schedule();
    },
    finish() {
      if (aborted || revealed >= buffer.length) return Promise.resolve();
      // Only the latest caller waits.
      release();
      return new Promise<void>((resolve) => {
        waiting = resolve;
        if (timer === null) schedule();
      });
    },
    abort() {
      aborted = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      release();
    },
  };
}
