// The record a streamed answer shows at each revealed step: the last good
// partial record, with unchanged parts kept as the same objects so that
// sections that did not change are not drawn again.
import type { Mode } from "../shell/types/settings";
import { setMember } from "../stream/members";
import { createSolutionReader } from "../stream/reader";
import type { PartialSolution, SolutionParse } from "../stream/solution";

export interface StreamedRecord {
  /** The last record that could be read; null before the first. */
  record: PartialSolution | null;
  complete: boolean;
}

/**
 * `next` with every part that equals the same part of `prev` replaced by
 * that part of `prev`; `prev` itself when the two are equal. `kept` remembers
 * which object was kept for each part of `next` (parts are never changed), so
 * that a part handed in again is not compared again.
 */
export function shareUnchanged<T>(prev: unknown, next: T, kept?: WeakMap<object, unknown>): T {
  if (prev === next || typeof next !== "object" || next === null || typeof prev !== "object" || prev === null) {
    return next;
  }
  if (kept?.get(next) === prev) return prev as T;
  const out = shareParts(prev, next, kept);
  kept?.set(next, out);
  return out as T;
}

function shareParts(prev: object, next: object, kept?: WeakMap<object, unknown>): unknown {
  if (Array.isArray(next)) {
    if (!Array.isArray(prev)) return next;
    let same = prev.length === next.length;
    const out = next.map((value, i) => {
      const part = shareUnchanged(prev[i], value, kept);
      if (part !== prev[i]) same = false;
      return part;
    });
    return same ? prev : out;
  }
  if (Array.isArray(prev)) return next;
  const before = prev as Record<string, unknown>;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(before).length;
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    const part = shareUnchanged(before[key], (next as Record<string, unknown>)[key], kept);
    if (!Object.hasOwn(before, key) || part !== before[key]) same = false;
    setMember(out, key, part);
  }
  return same ? prev : out;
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
  // The reader hands in the parts it has read once again at every step.
  let kept = new WeakMap<object, unknown>();
  return (text: string, mode: Mode): StreamedRecord => {
    if (!text) {
      last = null;
      kept = new WeakMap();
      return { record: null, complete: false };
    }
    const { partial, complete } = parse(text, mode);
    if (partial) last = shareUnchanged(last, partial, kept);
    return { record: last, complete };
  };
}
