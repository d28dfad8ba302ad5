import { describe, expect, it } from "vitest";
import { deepDiveLines, ensureBullets, evolutionLine, hotkeyKeyLabel, reliabilityLines, stripFirstFence, textItems } from "./text";

it("ensureBullets: one bullet per non-blank line", () => {
  expect(ensureBullets("Users shorten links\n\n  Redirects are fast  \n- already a bullet\n-tight\n  - nested")).toBe(
    "- Users shorten links\n- Redirects are fast\n- already a bullet\n-tight\n  - nested",
  );
  expect(ensureBullets("\n \n")).toBe("");
});

describe("stripFirstFence", () => {
  it.each([
    ["a fenced block", "```yaml\nuser:\n  id: string\n```", "user:\n  id: string\n"],
    ["text around the fence is dropped", "Entities:\n```http\nGET /x\n```\nmore", "GET /x\n"],
    ["only the first fence", "```yaml\na: 1\n```\n```yaml\nb: 2\n```", "a: 1\n"],
    ["no fence", "user: {id}", "user: {id}"],
    ["a fence still streaming in", "```yaml\nuser:\n  i", "user:\n  i"],
  ])("%s", (_name, text, expected) => {
    expect(stripFirstFence(text)).toBe(expected);
  });
});

it("textItems: lists, single texts and stray values", () => {
  expect(textItems(["a", "b"])).toEqual(["a", "b"]);
  expect(textItems("one")).toEqual(["one"]);
  expect(textItems(["a", null, 3, { k: 1 }])).toEqual(["a", "3", '{\n  "k": 1\n}']);
});

describe("list lines", () => {
  it("deep dive: every line, options numbered and separated by a blank", () => {
    const dive = {
      title: "Hot reads",
      bottleneck: "One primary",
      options: [
        { name: "Cache", description: "Redis in front", tradeoff: "Extra hop" },
        { name: "Replicas", description: "Read replicas", tradeoff: "Lag" },
      ],
      chosen: "Cache",
      residual_risk: "Cold start",
    };
    expect(deepDiveLines(dive)).toEqual({
      title: "Hot reads",
      lines: [
        "**Bottleneck:** One primary",
        "**Options:** 1. **Cache** — Redis in front *(Extra hop)* 2. **Replicas** — Read replicas *(Lag)*",
        "**Chosen:** Cache",
        "**Risk:** Cold start",
      ],
    });
  });

  it("deep dive still streaming in: only what arrived, no options line for an empty list", () => {
    expect(deepDiveLines({ title: "Hot", bottleneck: "One", options: [] })).toEqual({ title: "Hot", lines: ["**Bottleneck:** One"] });
    expect(deepDiveLines({ title: "Hot", bottleneck: "One", options: [{ name: "Cache", descr: 1 }] }).lines[1]).toBe(
      "**Options:** 1. **Cache**",
    );
    expect(deepDiveLines("junk")).toEqual({ title: undefined, lines: [] });
  });

  it("reliability and evolution", () => {
    expect(reliabilityLines({ component: "API", sli: "p99 latency", slo: "< 50 ms", mitigation: "Shed load" })).toEqual({
      term: "API — p99 latency",
      description: "SLO: < 50 ms · Mitigation: Shed load",
    });
    expect(reliabilityLines({ component: "API" })).toEqual({ term: "API", description: "" });
    expect(evolutionLine({ inflection_point: "10x", current_limitation: "One node", evolution: "Shard" })).toBe(
      "**10x:** One node → Shard",
    );
    expect(evolutionLine({ inflection_point: "10x" })).toBe("**10x:**");
  });

  // A model may write a number, a flag, a list or a record where a text belongs.
  it.each([
    [
      "deep dive",
      () => deepDiveLines({ title: 3, bottleneck: 42, options: [{ name: true, description: { k: 1 }, tradeoff: ["a"] }], chosen: false, residual_risk: 0.5 }),
      { title: "3", lines: ["**Bottleneck:** 42", '**Options:** 1. **true** — {"k":1} *(["a"])*', "**Chosen:** false", "**Risk:** 0.5"] },
    ],
    ["deep dive, null fields left out", () => deepDiveLines({ title: null, bottleneck: null, chosen: 0 }), { title: undefined, lines: ["**Chosen:** 0"] }],
    [
      "reliability",
      () => reliabilityLines({ component: 7, sli: ["p99"], slo: 99.9, mitigation: { retry: true } }),
      { term: '7 — ["p99"]', description: 'SLO: 99.9 · Mitigation: {"retry":true}' },
    ],
    ["evolution", () => evolutionLine({ inflection_point: 10, current_limitation: false, evolution: ["shard", "cache"] }), '**10:** false → ["shard","cache"]'],
  ])("%s: fields that are not text drawn as text or JSON", (_name, lines, expected) => {
    expect(lines()).toEqual(expected);
  });
});

it.each([
  ["Ctrl+Alt+K", "K"],
  ["Ctrl+Alt+=", "+"],
  ["Ctrl+Alt+-", "-"],
  ["Ctrl+Alt+Left", "←"],
  ["Ctrl+Alt+Right", "→"],
  ["Ctrl+Alt+Up", "↑"],
  ["Ctrl+Alt+Down", "↓"],
  ["F5", "F5"],
])("hotkeyKeyLabel(%s) is %s", (accelerator, label) => {
  expect(hotkeyKeyLabel(accelerator)).toBe(label);
});
