// Reveals streamed text at a steady, slightly irregular pace, so the view
// grows smoothly however the deltas arrive. A backlog larger than the pace
// shows in CATCH_UP_MS is shown within that time by larger steps instead, so
// a huge answer does not take hours; each such step is kept to what the page
// draws within STEP_BUDGET_MS, so that no answer holds the page for long.
// Counts are UTF-16 code units.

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

/** Longest a backlog waits: above what the pace shows in this time, steps grow. */
export const CATCH_UP_MS = 10_000;
/**
 * What showing the finished answer takes after the last step (a frame, then
 * the panel's 0.4 s fade-in): a backlog is revealed that much sooner, so
 * that the answer shows whole within CATCH_UP_MS.
 */
export const TAKE_OVER_MS = 600;

/**
 * The most text a pacer reveals: an answer longer than any real one (a
 * looping or hostile model) is shown this far while it streams, and the
 * finished panel shows what it can of the rest. What comes after it is not
 * kept.
 */
export const LONGEST_REVEALED = 2 * 1024 * 1024;

/** How long a catch-up step may keep the page busy: its size follows what the last one cost. */
export const STEP_BUDGET_MS = 20;
/** The most a catch-up step is planned to keep the page busy in all, under a long task's 50 ms. */
export const STEP_LIMIT_MS = 40;
/** Between catch-up steps the page cannot draw in time otherwise: at least a frame, and as long as the last step took. */
export const CATCH_UP_GAP_MS = 16;

/** How many of the latest catch-up steps the next one's size is read from. */
export const RECENT_STEPS = 8;

/** The first catch-up step, before its cost is known, and the least one. */
export const FIRST_CATCH_UP_CHARS = 2048;
export const LEAST_CATCH_UP_CHARS = 512;

/** A catch-up step: its characters and how long it kept the page busy. */
export interface StepCost {
  size: number;
  ms: number;
}

/**
 * The next catch-up step's allowance after a step of `size` characters that
 * kept the page busy `ms`: what fits the budget, at most twice the step.
 * Given another step of another size, a step's cost is read as
 * a part every step costs whatever its size (the layout of a large page, on
 * a slow one) and a part per character; the budget bounds the latter, since
 * smaller steps would only pay the former more often. Either way no step
 * is planned to cost more than STEP_LIMIT_MS in all, as if all it cost grew
 * with its size.
 */
export function nextAllowance(size: number, ms: number, allowance: number, other?: StepCost): number {
  // A step well under its allowance says little about a larger one.
  if (size < allowance / 2) return allowance;
  let perChar = ms / Math.max(1, size);
  if (other && Math.abs(size - other.size) > Math.min(size, other.size) / 4)
    perChar = Math.max(0, (ms - other.ms) / (size - other.size));
  const fit = perChar > 0 ? STEP_BUDGET_MS / perChar : Infinity;
  const limit = ms > 0 ? (size * STEP_LIMIT_MS) / ms : Infinity;
  return Math.max(LEAST_CATCH_UP_CHARS, Math.round(Math.min(fit, limit, size * 2)));
}

/** The backlog the pace shows within CATCH_UP_MS; a larger one is caught up. */
export function catchUpBacklog({ chunkSize, delayMs }: StreamPacerOptions): number {
  return Math.round((chunkSize * CATCH_UP_MS) / Math.max(1, delayMs));
}

/** Steps that surely fit into `ms`: one now, then one per longest delay and `pauseMs` more. */
export function stepsWithin(ms: number, { delayMs, jitterMs }: StreamPacerOptions, pauseMs = 0): number {
  return Math.floor(Math.max(0, ms) / Math.max(1, delayMs + jitterMs + pauseMs)) + 1;
}

/** Characters of the next step: the pace's own, or more when `backlog` must be shown in `stepsLeft` steps. */
export function stepSize(backlog: number, stepsLeft: number, chunkSize: number): number {
  return Math.max(chunkSize, Math.ceil(backlog / Math.max(1, stepsLeft)));
}

export interface StreamPacer {
  append(text: string): void;
  /** Resolves once everything appended so far is revealed, or the pacer is aborted. */
  finish(): Promise<void>;
  abort(): void;
}

export type StreamUpdate = (revealed: string) => void;

/** Lays out what the page changed (in a page; nothing elsewhere), so that a step's cost includes it. */
function layOut() {
  globalThis.document?.documentElement?.getBoundingClientRect();
}

export function createStreamPacer(
  onUpdate: StreamUpdate,
  overrides: Partial<StreamPacerOptions> = {},
  settle: () => void = layOut,
): StreamPacer {
  const options = { ...STREAM_PACER_DEFAULTS, ...overrides };
  const { chunkSize, delayMs, jitterMs } = options;
  const largeBacklog = catchUpBacklog(options);
  let buffer = "";
  let revealed = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let aborted = false;
  let waiting: (() => void) | null = null;
  // While catching up: when everything buffered must be shown, and how long
  // the page took over the last step, which the next one waits as well.
  let deadline: number | null = null;
  let pause = 0;
  let allowance = FIRST_CATCH_UP_CHARS;
  // The last few catch-up steps: what a step costs changes as the page grows,
  // and one costly step early on must not hold every later one small.
  let seen: StepCost[] = [];
  // The last step was held to the budget: the page cannot keep up at the pace.
  let bound = false;

  const release = () => {
    const resolve = waiting;
    waiting = null;
    resolve?.();
  };

  const step = () => {
    const backlog = buffer.length - revealed;
    const now = performance.now();
    if (deadline === null && backlog > largeBacklog) deadline = now + CATCH_UP_MS - TAKE_OVER_MS;
    // A catch-up step keeps the page busy `pause` and then waits as long.
    const wanted = deadline === null ? chunkSize : stepSize(backlog, stepsWithin(deadline - now, options, 2 * pause), chunkSize);
    const size = deadline === null ? chunkSize : Math.min(wanted, Math.max(chunkSize, allowance));
    bound = size < wanted;
    const before = revealed;
    revealed = Math.min(revealed + size, buffer.length);
    if (revealed >= buffer.length) deadline = null;
    if (deadline === null) {
      pause = 0;
      allowance = FIRST_CATCH_UP_CHARS;
      seen = [];
    }
    onUpdate(buffer.slice(0, revealed));
    return revealed - before;
  };

  const later = (ms: number, then: () => void) => {
    timer = setTimeout(() => {
      timer = null;
      if (!aborted) then();
    }, ms);
  };

  const schedule = () => {
    if (revealed >= buffer.length) {
      release();
      return;
    }
    // A page that cannot keep up gets the next step as soon as it has been
    // free as long as the last one kept it busy: the pace's delay on top
    // would leave it idle most of the time.
    if (deadline !== null && bound) later(Math.max(pause, CATCH_UP_GAP_MS), stepThenSchedule);
    else later(Math.max(0, delayMs + (Math.random() * 2 - 1) * jitterMs) + pause, stepThenSchedule);
  };

  const stepThenSchedule = () => {
    const started = performance.now();
    const size = step();
    if (deadline === null) return schedule();
    // Catching up, a large step can keep the page busy: the next step waits
    // as long as this one took, so input is handled between steps, and is
    // sized to the budget. What the step cost is its drawing (the view draws
    // in a microtask after the update) and the layout it leaves, not the
    // painting of the frame after it: that costs the same whatever the
    // step's size (on a slow painter, a frame of a large window can take
    // longer than the budget), and smaller steps would only mean more
    // frames.
    queueMicrotask(() => {
      if (aborted) return;
      settle();
      const cost = performance.now() - started;
      later(0, () => {
        pause = cost;
        // The other step is the one of the most different size.
        const other = seen.reduce<StepCost | undefined>((o, c) => (!o || Math.abs(c.size - size) > Math.abs(o.size - size) ? c : o), undefined);
        allowance = nextAllowance(size, cost, allowance, other);
        const observed = { size, ms: cost };
        seen = [...seen.slice(1 - RECENT_STEPS), observed];
        schedule();
      });
    });
  };

  return {
    append(text) {
      if (aborted || text === "" || buffer.length >= LONGEST_REVEALED) return;
      buffer += buffer.length + text.length > LONGEST_REVEALED ? text.slice(0, LONGEST_REVEALED - buffer.length) : text;
      // A running chain of steps picks the text up.
      if (timer !== null) return;
      stepThenSchedule();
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
