import { describe, expect, it } from "vitest";
import { CODING_SECTION_ORDER, DESIGN_SECTION_ORDER, SECTION_ORDER, SECTION_TITLES, isPresent, visibleSections } from "./sections";

describe("visibleSections", () => {
  const C = "fn main() {}";
  const complexity = { time: "O(n)" };
  it.each([
    ["nothing yet", {}, []],
    ["complexity before the code has arrived", { complexity }, ["complexity"]],
    ["one gap is tolerated", { code: C, explanation: ["a"] }, ["code", "explanation"]],
    ["a second gap in a row ends the walk", { code: C, edge_cases: ["e"] }, ["code"]],
    ["absent values: empty text, empty list, null", { code: "", complexity: null, explanation: [], edge_cases: ["e"] }, ["edge_cases"]],
    ["a clean answer stops after complexity", { code: C, complexity, explanation: [], edge_cases: [], assumptions: [] }, ["code", "complexity"]],
    ["gaps reset after a present section", { code: C, explanation: ["x"], assumptions: ["a"] }, ["code", "explanation", "assumptions"]],
    ["an empty record still counts", { code: C, complexity: {} }, ["code", "complexity"]],
  ])("coding: %s", (_name, record, expected) => {
    expect(visibleSections(CODING_SECTION_ORDER, record)).toEqual(expected);
  });

  it("design: passes over the title when only later sections came, and stops at two gaps", () => {
    const record = { problem_statement: "p", functional_requirements: ["f"], capacity_estimation: ["c"], data_model: "d" };
    expect(visibleSections(DESIGN_SECTION_ORDER, record)).toEqual(["problem_statement", "functional_requirements"]);
  });

  it("design: a full record shows every section in order", () => {
    const full = Object.fromEntries(DESIGN_SECTION_ORDER.map((k) => [k, ["x"]]));
    expect(visibleSections(SECTION_ORDER["system-design"], full)).toEqual([...DESIGN_SECTION_ORDER]);
  });
});

it("isPresent", () => {
  expect([undefined, null, "", []].map(isPresent)).toEqual([false, false, false, false]);
  expect([" ", "x", [""], {}, 0, false].map(isPresent)).toEqual([true, true, true, true, true, true]);
});

it("every section has a title", () => {
  for (const key of [...CODING_SECTION_ORDER, ...DESIGN_SECTION_ORDER]) expect(SECTION_TITLES[key]).toBeTruthy();
  expect(SECTION_TITLES.reliability_operations).toBe("Reliability & Ops");
  expect(SECTION_TITLES.evolution_scaling).toBe("Scaling Strategy");
});
