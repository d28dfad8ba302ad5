import { describe, expect, it } from "vitest";
import {
  PROBLEM_CATALOGUE,
  findProblemIdByName,
  matchDesignProblem,
  matchProblemFromWindowTitle,
  normalizeProblemName,
} from "./problems";

describe("PROBLEM_CATALOGUE", () => {
  it("holds 144 coding entries, then 22 system-design ones, ids and names unique", () => {
    expect(PROBLEM_CATALOGUE).toHaveLength(166);
    expect(PROBLEM_CATALOGUE.slice(0, 144).every((e) => e.category === "coding")).toBe(true);
    expect(PROBLEM_CATALOGUE.slice(144).every((e) => e.category === "system_design")).toBe(true);
    expect(new Set(PROBLEM_CATALOGUE.map((e) => e.id)).size).toBe(166);
    expect(new Set(PROBLEM_CATALOGUE.map((e) => normalizeProblemName(e.name))).size).toBe(166);
    for (const e of PROBLEM_CATALOGUE) expect(e.id).toMatch(/^[a-z0-9]+(-[a-z0-9]+)*$/);
  });

  it("names each coding problem so that its normalised name is its id (3Sum aside)", () => {
    for (const e of PROBLEM_CATALOGUE.slice(0, 144)) {
      const expected = e.id === "three-sum" ? "3sum" : e.id.replaceAll("-", " ");
      expect(normalizeProblemName(e.name), e.id).toBe(expected);
    }
  });
});

it.each([
  ["Pow(x, n)", "pow x n"],
  ["Non-overlapping Intervals", "non overlapping intervals"],
  ["  Two   Sum\t", "two sum"],
  ["Implement Trie (Prefix Tree)", "implement trie prefix tree"],
  ["Café Ümlaut", "caf mlaut"], // letters outside a-z separate
  ["Number of 1 Bits", "number of 1 bits"],
  ["---", ""],
])("normalizeProblemName(%j) is %j", (text, normalised) => {
  expect(normalizeProblemName(text)).toBe(normalised);
});

it.each([
  ["Two Sum - LeetCode", { id: "two-sum", category: "coding" }],
  ["Two Sum", null], // no site name
  ["Two Sum - LeetCode - Google Chrome", null], // the site name is before the last " - "
  ["1. Two Sum - LeetCode", null], // digits survive the normalisation
  ["3Sum - LeetCode", { id: "three-sum", category: "coding" }],
  ["Pow(x, n) - LeetCode", { id: "pow-x-n", category: "coding" }],
  ["  Design a CDN  - leetcode", { id: "design-cdn", category: "system_design" }],
  [" - LeetCode", null], // nothing before it
  ["LeetCode", null],
  ["Not A Problem - LeetCode", null],
])("matchProblemFromWindowTitle(%j)", (title, match) => {
  expect(matchProblemFromWindowTitle(title)).toEqual(match);
});

it.each([
  ["Design Twitter", "coding", "design-twitter"],
  ["Design Twitter", "system_design", null],
  ["Design Twitter / News Feed", "system_design", "design-twitter-feed"],
  ["two sum!", "coding", "two-sum"],
  ["Three Sum", "coding", null],
] as const)("findProblemIdByName(%j, %j)", (name, category, id) => {
  expect(findProblemIdByName(name, category)).toBe(id);
});

it.each([
  ["design-cdn", "Something else entirely", "design-cdn"],
  ["my-url-shortener", "Design a URL Shortener", "design-url-shortener"],
  ["two-sum", undefined, null],
  ["two-sum", "Design a Chat System", "design-chat-system"],
  [undefined, "design a cdn", "design-cdn"],
  [null, "Two Sum", null], // a coding title
  [undefined, undefined, null],
])("matchDesignProblem(%j, %j)", (id, title, match) => {
  expect(matchDesignProblem(id, title)).toBe(match);
});
