import { describe, expect, it, vi } from "vitest";
import { demoAnswers } from "../../test/unit/demoAnswers";
import { parsePartialJson } from "./partialJson";
import { createPartialJsonReader, createSolutionReader } from "./reader";
import { parseSolutionJson } from "./solution";

// Reads every prefix of `text` (every `step` characters, and the whole) with
// one reader and compares each answer with the straight re-parse.
function expectSameOnPrefixes(text: string, step = 1) {
  const read = createPartialJsonReader();
  for (let n = 0; n <= text.length; n = n === text.length ? n + 1 : Math.min(n + step, text.length)) {
    const prefix = text.slice(0, n);
    const got = read(prefix);
    const want = parsePartialJson(prefix);
    if (JSON.stringify(got) !== JSON.stringify(want)) {
      expect({ prefix, got }).toEqual({ prefix, got: want });
    }
  }
}

// A small deterministic generator of JSON documents with every kind of value.
function documents(count: number, seed = 7): string[] {
  let s = seed;
  const rand = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = <T,>(xs: T[]) => xs[Math.floor(rand() * xs.length)];
  const str = () => JSON.stringify(pick(["", "a", "x y", 'q"uote', "back\\slash", "é ü", "line\nbreak", "tab\t", "\u2028", "→ arrow", "{[,:]}"]));
  const value = (d: number): string => {
    const r = rand();
    if (d > 2 || r < 0.35) return str();
    if (r < 0.45) return pick(["0", "12", "-3.5", "1e3", "true", "false", "null"]);
    const ws = () => pick(["", " ", "\n  "]);
    if (r < 0.7) {
      const items = Array.from({ length: Math.floor(rand() * 4) }, () => ws() + value(d + 1));
      return `[${items.join(",")}${ws()}]`;
    }
    const keys = Array.from({ length: Math.floor(rand() * 4) }, () => `${ws()}${str()}${pick([":", ": ", " : "])}${value(d + 1)}`);
    return `{${keys.join(",")}${ws()}}`;
  };
  return Array.from({ length: count }, () => {
    const keys = Array.from({ length: 2 + Math.floor(rand() * 6) }, (_, i) => `${pick(["", "\n  "])}"k${i % 5}": ${value(1)}`);
    return `{${keys.join(",")}\n}`;
  });
}

const demos = demoAnswers();

describe("createPartialJsonReader reads every prefix as parsePartialJson does", () => {
  it.each([
    ["numbers, literals and empty containers", '{"a": 1, "b": [1, 2, 3], "c": true, "d": {}, "e": [], "f": null, "g": "x"}'],
    ["a number before the member still coming in", '{"n": 5, "s": "x", "m": 12, "t": "y"}'],
    ["escapes across chunk ends", '{"a": "q\\"uote", "b": "\\\\", "c": "\\u00e9\\u0041", "d": "\\n"}'],
    ["strings still coming in, cut in every escape", '{"k\\"ey": "a\\u00e9\\ud83d\\ude00\\\\\\"z", "list": ["\\u0041b\\n", "c\\td"], "bad": "x\\qy", "raw": "a\tb"}'],
    ["duplicate keys keep the first place and the last value", '{"a": "1", "b": "2", "a": "3", "c": ["x"]}'],
    ["nested records", '{"deep_dives": [{"title": "T", "options": [{"name": "n", "tradeoff": "t"}]}, {"title": "U"}], "x": "y"}'],
    ["a list of numbers left as the tail", '{"s": "x", "n": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]}'],
    ["commas and brackets inside strings", '{"a": "x, \\"y\\": [", "b": "}]", "c": ","}'],
    ["text after the end", '{"a": "x"} trailing'],
    ["a stray comma", '{"a": "x",, "b": "y", "c": "z"}'],
    ["a trailing comma", '{"a": "x", "b": "y",}'],
    ["bad member values", '{"a": "x", "b": tru, "c": "y", "d": "z"}'],
    ["a prototype key", '{"a": "x", "__proto__": {"p": 1}, "b": "y", "__proto__": "z"}'],
    ["not an object", '["a", "b", {"c": "d"}]'],
    ["white space everywhere", '{ \n "a" : "x" ,\n\t"b" :\n[ "y" , "z" ] , "c":{"d" :"e"}\n }'],
  ])("%s", (_name, text) => {
    expectSameOnPrefixes(text);
  });

  it("random documents", { timeout: 30_000 }, () => {
    for (const doc of documents(80)) expectSameOnPrefixes(doc);
  });

  // About 400 prefixes of each text, at an odd step so every kind of cut comes up.
  const step = (text: string) => Math.max(7, Math.ceil(text.length / 400)) | 1;

  it.each(demos)("the demo answer %s, pretty and compact", { timeout: 30_000 }, (_name, text) => {
    const compact = JSON.stringify(JSON.parse(text));
    expectSameOnPrefixes(text, step(text));
    expectSameOnPrefixes(compact, step(compact) + 2);
  });

  it.each([
    ["a code member", JSON.stringify({ type: "coding", code: 'x = 1  # "q" é \\ 😀\n'.repeat(4000) }).slice(0, -2)],
    ["a list item", JSON.stringify({ a: "b", explanation: ["short", "word 😀 \u2028 ".repeat(6000)] }).slice(0, -3)],
  ])("reads %s still coming in on from the last step: the steps parse about what they add", (_name, text) => {
    const parse = vi.spyOn(JSON, "parse");
    try {
      const read = createPartialJsonReader();
      for (let n = 50; n < text.length; n += 50) read(text.slice(0, n));
      const parsed = parse.mock.calls.reduce((sum, [t]) => sum + String(t).length, 0);
      // Read again in full at every step, it would be some hundred times the text.
      expect(parsed).toBeLessThan(3 * text.length);
      expect(read(text)).toEqual(parsePartialJson(text));
    } finally {
      parse.mockRestore();
    }
  });

  it("starts afresh when a text does not extend the one before", () => {
    const read = createPartialJsonReader();
    for (const text of ['{"a": "x", "b": "y"', '{"a": "x", "b": "yz"', '{"c": "1", "d"', '{"c": "1", "d": "2"}', "", '{"e": [', "x", '{"a": "x", "b"']) {
      expect(read(text)).toEqual(parsePartialJson(text));
    }
  });
});

describe("createSolutionReader", () => {
  it.each(demos)("answers what parseSolutionJson does at every pacer step of %s", { timeout: 30_000 }, (name, text) => {
    const mode = name.startsWith("coding") ? "coding" : "system-design";
    const read = createSolutionReader();
    for (let n = 0; n < text.length + 50; n += 50) {
      const prefix = text.slice(0, n);
      expect(read(prefix, mode)).toEqual(parseSolutionJson(prefix, mode));
    }
  });

  it("keeps the complete members as the same objects from step to step", () => {
    const read = createSolutionReader();
    const a = read('{"type": "system_design", "functional_requirements": ["a"], "deep_dives": [{"title": "T', "system-design");
    const b = read('{"type": "system_design", "functional_requirements": ["a"], "deep_dives": [{"title": "T2', "system-design");
    const fr = (r: typeof a) => (r.partial as Record<string, unknown>).functional_requirements;
    expect(fr(b)).toBe(fr(a));
    expect(read("  ", "coding")).toEqual({ partial: null, complete: false });
  });
});
