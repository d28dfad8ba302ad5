import { describe, expect, it } from "vitest";
import { demoAnswers } from "../../test/unit/demoAnswers";
import { SECTION_ORDER, isPresent, visibleSections } from "./sections";
import { createStreamedRecordTracker, shareUnchanged } from "./streamedRecord";

describe("createStreamedRecordTracker", () => {
  it("keeps the last good record over a step that cannot be read, and forgets it on an empty text", () => {
    const read = createStreamedRecordTracker();
    const first = read('{"type": "coding", "code": "x = 1', "coding");
    expect(first).toEqual({ record: { type: "coding", code: "x = 1" }, complete: false });
    // Cut inside a four-digit escape: nothing can be read.
    expect(read('{"type": "coding", "code": "x = 1\\u00', "coding")).toEqual({ record: first.record, complete: false });
    expect(read('{"type": "coding", "code": "x = 1\\u0041", "compl', "coding").record).toEqual({ type: "coding", code: "x = 1A" });
    expect(read("", "coding")).toEqual({ record: null, complete: false });
    expect(read("{", undefined as never)).toEqual({ record: null, complete: false });
  });

  it("reads a text without type in the mode of the job", () => {
    const read = createStreamedRecordTracker();
    expect(read('{"title": "Chat"', "system-design").record).toEqual({ type: "system_design", title: "Chat" });
  });

  it("keeps unchanged parts as the same objects", () => {
    const read = createStreamedRecordTracker();
    type Design = Record<string, unknown>;
    const a = read('{"type":"system_design","functional_requirements":["a","b"],"deep_dives":[{"title":"T"', "system-design").record as Design;
    const b = read('{"type":"system_design","functional_requirements":["a","b"],"deep_dives":[{"title":"T","bottleneck":"x"', "system-design").record as Design;
    expect(b).not.toBe(a);
    expect(b.functional_requirements).toBe(a.functional_requirements);
    expect(b.deep_dives).not.toBe(a.deep_dives);
    expect(read('{"type":"system_design","functional_requirements":["a","b"],"deep_dives":[{"title":"T","bottleneck":"x"', "system-design").record).toBe(b);
  });
});

it("shareUnchanged", () => {
  const prev = { a: [1, { b: "x" }], c: "y" };
  const same = shareUnchanged(prev, JSON.parse(JSON.stringify(prev)));
  expect(same).toBe(prev);
  const next = shareUnchanged(prev, { a: [1, { b: "x" }], c: "z" });
  expect(next).toEqual({ a: [1, { b: "x" }], c: "z" });
  expect(next.a).toBe(prev.a);
  expect(shareUnchanged(prev, { a: [1, { b: "x" }] })).not.toBe(prev);
  expect(shareUnchanged([1, 2], [1, 2, 3])).toEqual([1, 2, 3]);
  expect(shareUnchanged({ a: 1 }, [1])).toEqual([1]);
});

it("shareUnchanged copies member names that are object machinery as members, as JSON.parse reads them", () => {
  const prev = JSON.parse('{"c":{"space":"O(1)"}}');
  const next = JSON.parse('{"c":{"__proto__":{"time":"O(INJECTED)"},"constructor":"k","space":"O(n)"}}');
  const shared = shareUnchanged(prev, next) as { c: Record<string, unknown> };
  expect(Object.getPrototypeOf(shared.c)).toBe(Object.prototype);
  expect(shared.c.time).toBeUndefined();
  expect(Object.keys(shared.c)).toEqual(["__proto__", "constructor", "space"]);
  expect(JSON.stringify(shared)).toBe(JSON.stringify(next));
});

// Every shipped demo answer, streamed as a model writes it (coding fields in
// the order of the coding schema), read at every pacer step.
describe("streamed demo answers", () => {
  const answers = demoAnswers().map(([name, text]) => [name, JSON.parse(text)] as const);

  it.each(answers)("%s: sections only ever appear, in the order of the finished answer", (_name, answer) => {
    const mode = answer.type === "coding" ? "coding" : "system-design";
    const { type, code, complexity, explanation, ...rest } = answer;
    const text = JSON.stringify(type === "coding" ? { type, code, complexity, explanation, ...rest } : answer, null, 2);
    const read = createStreamedRecordTracker();
    const order = SECTION_ORDER[mode];
    let shown: string[] = [];
    for (let n = 50; n < text.length + 50; n += 50) {
      const { record } = read(text.slice(0, n), mode);
      const now = record ? visibleSections(order, record as Record<string, unknown>) : [];
      expect(now.slice(0, shown.length)).toEqual(shown);
      shown = now;
    }
    expect(read(text, mode).complete).toBe(true);
    expect(shown).toEqual(visibleSections(order, answer));
    expect(shown).toEqual(order.filter((k) => isPresent(answer[k])).slice(0, shown.length));
  });
});
