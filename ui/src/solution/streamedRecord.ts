// The record a streamed answer shows at each revealed step: the last good
// partial record, with unchanged parts kept as the same objects so that
// sections that did not change are not drawn again.
import type { Mode } from "../shell/types/settings";
import { createSolutionReader } from "../stream/reader";
import type { PartialSolution, SolutionParse } from "../stream/solution";

export interface StreamedRecord {
  /** The last record that could be read; null before the first. */
  record: PartialSolution | null;
  complete: boolean;
}

/**
 * `next` with every part that equals the same part of `prev` replaced by
 * that part of `prev`; `prev` itself when the two are equal.
 */
export function shareUnchanged<T>(prev: unknown, next: T): T {
  if (prev === next || typeof next !== "object" || next === null || typeof prev !== "object" || prev === null) {
    return next;
  }
  if (Array.isArray(next)) {
    if (!Array.isArray(prev)) return next;
    let same = prev.length === next.length;
    const out = next.map((value, i) => {
      const kept = shareUnchanged(prev[i], value);
      if (kept !== prev[i]) same = false;
      return kept;
    });
    return (same ? prev : out) as T;
  }
  if (Array.isArray(prev)) return next;
  const before = prev as Record<string, unknown>;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(before).length;
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    const kept = shareUnchanged(before[key], (next as Record<string, unknown>)[key]);
    if (!Object.hasOwn(before, key) || kept !== before[key]) same = false;
    out[key] = kept;
  }
  return (same ? prev : out) as T;
}

export type SolutionParser = (text: string, mode: Mode) => SolutionParse;

/**
 * Follows one streamed answer: call it with the revealed text at every step.
 * Text that cannot be read keeps the last good record; an empty text forgets it.
 * The text is read as parseSolutionJson reads it, by default without reading
 * again what an earlier step already read.
 */
export function createStreamedRecordTracker(parse: SolutionParser = createSolutionReader()) {
  let last: PartialSolution | null = null;
  return (text: string, mode: Mode): StreamedRecord => {
    if (!text) {
      last = null;
      return { record: null, complete: false };
    }
    const { partial, complete } = parse(text, mode);
    if (partial) last = shareUnchanged(last, partial);
    return { record: last, complete };
  };
}
