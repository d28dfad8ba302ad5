import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { demoAnswers } from "../../test/unit/demoAnswers";
import { parsePartialJson } from "./partialJson";
import { parseSolutionJson } from "./solution";

// The demo answers the app ships.
const demo = (path: string) => readFileSync(new URL(`../../../public/demo/${path}`, import.meta.url), "utf8");

describe("parsePartialJson", () => {
  it.each([
    ["valid JSON as it is", '{"a": [1, 2], "b": "x"}', { a: [1, 2], b: "x" }],
    ["a bare string", '"abc"', "abc"],
    ["a bare number", "42", 42],
    ["cut inside a string value", '{"code": "def f(x):\\n    ret', { code: "def f(x):\n    ret" }],
    ["cut inside a string in a list", '{"a": ["one", "tw', { a: ["one", "tw"] }],
    ["cut after a key and its colon", '{"a": "x", "b":', { a: "x" }],
    ["cut after a colon and blanks", '{"a": "x", "b":  \n ', { a: "x" }],
    ["a key without its colon gives nothing", '{"a": "x", "b"', null],
    ["cut inside a key", '{"a": "x", "bc', { a: "x" }],
    ["cut after a comma", '{"a": "x",', { a: "x" }],
    ["cut inside true", '{"a": "x", "b": tr', { a: "x" }],
    ["cut inside false", '{"a": "x", "b": fal', { a: "x" }],
    ["cut inside null", '{"a": "x", "b": nu', { a: "x" }],
    ["a complete number at the end is dropped", '{"a": "x", "n": 12', { a: "x" }],
    ["a list of numbers ending in a comma", '{"a": [1, 2,', { a: [] }],
    ["a pending escape is dropped", '{"a": "x\\', { a: "x" }],
    ["an escaped quote stays", '{"a": "say \\"hi', { a: 'say "hi' }],
    ["an escaped backslash before the cut", '{"a": "c:\\\\', { a: "c:\\" }],
    ["a key holding an escaped quote goes whole", '{"a": "x", "k\\"ey": ', { a: "x" }],
    ["nested openers close innermost first", '{"a": [{"b": ["c', { a: [{ b: ["c"] }] }],
    ["an open object", '{"a": {', { a: {} }],
    ["an open list", '{"a": [', { a: [] }],
    ["just an opener", "{", {}],
    ["a cut four-digit escape gives nothing", '{"a": "x\\u00', null],
    ["empty text", "", null],
    ["blanks only", "   ", null],
    ["stray text", "hello", null],
  ])("%s", (_, text, expected) => {
    expect(parsePartialJson(text)).toEqual(expected);
  });
});

describe("parseSolutionJson", () => {
  const codingDone = {
    type: "coding",
    code: "x = 1",
    complexity: { time: "O(1)", time_explanation: "t", space: "O(1)", space_explanation: "s" },
    edge_cases: [],
    assumptions: [],
  };
  const designDone: Record<string, unknown> = {
    type: "system_design",
    id: "id",
    title: "T",
    problem_statement: "p",
    functional_requirements: ["f"],
    non_functional_requirements: ["n"],
    out_of_scope: [],
    capacity_estimation: [],
    assumptions: [],
    data_model: "d",
    api_design: "a",
    high_level_diagram: "h",
    architecture_walkthrough: [],
    deep_dives: [],
    detailed_diagram: "dd",
    reliability_operations: [],
    evolution_scaling: [],
  };
  const json = (v: unknown) => JSON.stringify(v);
  const without = (v: Record<string, unknown>, key: string) => Object.fromEntries(Object.entries(v).filter(([k]) => k !== key));

  it.each([
    ["no text", undefined, undefined, null, false],
    ["empty text", "", "coding", null, false],
    ["blanks", " \n\t ", "coding", null, false],
    ["unrepairable text", "not json", "coding", null, false],
    ["no type, no mode", '{"code": "x"}', undefined, null, false],
    ["no type, coding mode", '{"code": "x", "extra": 1}', "coding", { type: "coding", code: "x" }, false],
    ["empty type, design mode", '{"type": "", "title": "T"}', "system-design", { type: "system_design", title: "T" }, false],
    ["unknown type", '{"type": "essay", "code": "x"}', "coding", null, false],
    ["unknown mode", '{"code": "x"}', "essay", null, false],
    ["a bare string", '"coding"', "coding", null, false],
    ["a list", "[1, 2]", "coding", null, false],
    ["cut inside code", '{"type": "coding", "code": "for i in', undefined, { type: "coding", code: "for i in" }, false],
    ["complete coding without explanation", json(codingDone), undefined, codingDone, true],
    ["coding without assumptions", json(without(codingDone, "assumptions")), undefined, without(codingDone, "assumptions"), false],
    [
      "coding with an empty complexity text",
      json({ ...codingDone, complexity: { ...codingDone.complexity, space: "" } }),
      undefined,
      { ...codingDone, complexity: { ...codingDone.complexity, space: "" } },
      false,
    ],
    ["coding with an empty code", json({ ...codingDone, code: "" }), undefined, { ...codingDone, code: "" }, false],
    ["complete design", json(designDone), undefined, designDone, true],
    ["design with an empty detailed diagram", json({ ...designDone, detailed_diagram: "" }), undefined, { ...designDone, detailed_diagram: "" }, false],
    ["design without evolution steps", json(without(designDone, "evolution_scaling")), undefined, without(designDone, "evolution_scaling"), false],
    ["design drops foreign fields", json({ ...designDone, code: "x" }), undefined, designDone, true],
  ])("%s", (_, text, mode, partial, complete) => {
    expect(parseSolutionJson(text, mode)).toEqual({ partial, complete });
  });
});

// Every shipped answer is complete, and stops being so without any one field
// the finished view needs (or with one of its texts empty): a looser rule
// would end the streaming cursor before the answer is all there.
describe("a shipped answer without one required field, or with one of its texts empty, is not complete", () => {
  const complexity = ["complexity.time", "complexity.time_explanation", "complexity.space", "complexity.space_explanation"];
  const designTexts = [
    "id",
    "title",
    "problem_statement",
    "functional_requirements",
    "non_functional_requirements",
    "data_model",
    "api_design",
    "high_level_diagram",
    "detailed_diagram",
  ];
  const required: Record<string, { missing: string[]; empty: string[] }> = {
    coding: { missing: ["code", "complexity", ...complexity, "edge_cases", "assumptions"], empty: ["code", ...complexity] },
    "system-design": {
      missing: [
        ...designTexts,
        "out_of_scope",
        "capacity_estimation",
        "architecture_walkthrough",
        "deep_dives",
        "reliability_operations",
        "evolution_scaling",
        "assumptions",
      ],
      empty: designTexts,
    },
  };
  // `answer` with the field at `path` ("complexity.time") removed, or set to `value`.
  const changed = (answer: Record<string, unknown>, path: string, value?: string) => {
    const copy = structuredClone(answer);
    const [outer, inner] = path.split(".");
    const holder = (inner === undefined ? copy : copy[outer]) as Record<string, unknown>;
    const key = inner ?? outer;
    if (value === undefined) delete holder[key];
    else holder[key] = value;
    return JSON.stringify(copy, null, 2);
  };

  it.each(demoAnswers())("%s", (name, text) => {
    const mode = name.startsWith("coding/") ? "coding" : "system-design";
    const answer = JSON.parse(text);
    expect(parseSolutionJson(text, mode).complete).toBe(true);
    const cases = [
      ...required[mode].missing.map((f) => [`without ${f}`, changed(answer, f)] as const),
      ...required[mode].empty.map((f) => [`with an empty ${f}`, changed(answer, f, "")] as const),
    ];
    expect(cases.filter(([, t]) => parseSolutionJson(t, mode).complete).map(([what]) => what)).toEqual([]);
  });
});

// Where `partial` is not a prefix-shaped piece of `full` (a key the final
// record lacks, a longer list, a text that is not the start of the final
// one), or null when it is.
function mismatch(partial: unknown, full: unknown, path: string): string | null {
  if (typeof partial === "string") {
    return typeof full === "string" && full.startsWith(partial) ? null : `${path}: ${JSON.stringify(partial)}`;
  }
  if (Array.isArray(partial)) {
    if (!Array.isArray(full) || partial.length > full.length) return `${path}: list too long`;
    for (let i = 0; i < partial.length; i++) {
      const m = mismatch(partial[i], full[i], `${path}[${i}]`);
      if (m) return m;
    }
    return null;
  }
  if (partial !== null && typeof partial === "object") {
    if (full === null || typeof full !== "object" || Array.isArray(full)) return `${path}: not an object`;
    for (const [k, v] of Object.entries(partial)) {
      if (!Object.hasOwn(full, k)) return `${path}.${k} is not in the final record`;
      const m = mismatch(v, (full as Record<string, unknown>)[k], `${path}.${k}`);
      if (m) return m;
    }
    return null;
  }
  return partial === full ? null : `${path}: ${String(partial)}`;
}

// Non-ASCII written as \uXXXX escapes, as some providers send it.
const asciiOnly = (text: string) => text.replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);

describe.each([
  ["coding answer", "coding/lru-cache.normal.json", "coding"],
  ["design answer", "system-design/design-chat-system.normal.junior.json", "system-design"],
])("every prefix of a real %s", (_, file, mode) => {
  const pretty = demo(file);
  const full = JSON.parse(pretty);
  it.each([
    ["as written", pretty],
    ["compact", JSON.stringify(full)],
    ["with escaped non-ASCII", asciiOnly(pretty)],
  ])(
    "%s",
    (_, text) => {
      let seen = 0;
      const faults: string[] = [];
      for (let n = 0; n <= text.length; n++) {
        const { partial } = parseSolutionJson(text.slice(0, n), mode);
        if (!partial) continue;
        seen++;
        const m = mismatch(partial, full, `prefix ${n}`);
        if (m) faults.push(m);
      }
      expect(faults).toEqual([]);
      // Nearly every prefix shows something, and the whole text is complete.
      expect(seen).toBeGreaterThan(text.length * 0.9);
      expect(parseSolutionJson(text, mode)).toEqual({ partial: full, complete: true });
    },
    // Thousands of parses of a growing text: slow on a loaded machine, never wrong.
    60_000,
  );
});
