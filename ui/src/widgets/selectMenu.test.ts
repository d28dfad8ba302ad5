import { describe, expect, it } from "vitest";
import { boldDigits, findSelectedOption, formatLabel, type TextRun } from "./selectMenu";

const b = (text: string): TextRun => ({ text, bold: true });
const p = (text: string): TextRun => ({ text, bold: false });

describe("formatLabel", () => {
  it.each<[string, TextRun[]]>([
    ["Concise: ≤3 bullets", [b("Concise"), p(": "), p("≤"), b("3"), p(" bullets")]],
    ["🇺🇸 English", [p("🇺🇸 English")]], // no ": ": unchanged
    ["GPT 4.1", [p("GPT 4.1")]], // digits stay plain without ": "
    ["Claude: Sonnet 4: 200k", [b("Claude"), p(": "), p("Sonnet "), b("4"), p(": "), b("200"), p("k")]],
    [": 12", [p(": "), b("12")]],
    ["Level:3", [p("Level:3")]], // the colon needs its blank
  ])("%j", (label, runs) => {
    expect(formatLabel(label)).toEqual(runs);
  });
});

describe("boldDigits", () => {
  it.each<[string, TextRun[]]>([
    ["🎯9 · 🚀7", [p("🎯"), b("9"), p(" · 🚀"), b("7")]],
    ["10x", [b("10"), p("x")]],
    ["none", [p("none")]],
    ["", []],
  ])("%j", (tags, runs) => {
    expect(boldDigits(tags)).toEqual(runs);
  });
});

describe("findSelectedOption", () => {
  const flat = [{ value: "a", label: "A" }];
  const groups = [
    { label: "One", options: [{ value: "b", label: "B1" }] },
    { label: "Two", options: [{ value: "b", label: "B2" }, { value: "c", label: "C" }] },
  ];
  it.each([
    ["a", flat, groups, "A"],
    ["b", flat, groups, undefined], // with a flat list, only the flat list counts
    ["b", undefined, groups, "B1"], // the first group that has it
    ["c", undefined, groups, "C"],
    ["z", undefined, groups, undefined],
    ["a", undefined, undefined, undefined],
  ])("%j", (value, options, optionGroups, label) => {
    expect(findSelectedOption(value, options, optionGroups)?.label).toBe(label);
  });
});
