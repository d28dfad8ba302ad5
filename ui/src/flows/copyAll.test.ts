import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { GeneratedSolution } from "../shell/types/solution";
import { solutionMarkdown } from "./copyAll";

const demo = (path: string): GeneratedSolution =>
  JSON.parse(readFileSync(new URL(`../../../public/demo/${path}`, import.meta.url), "utf8"));

describe("solutionMarkdown", () => {
  it("writes a coding answer's code, complexity and explanation, and leaves the rest out", () => {
    const solution = {
      type: "coding",
      code: "def f():\n    return 1",
      complexity: { time: "O(n)", time_explanation: "one pass", space: "O(1)", space_explanation: "two ints" },
      edge_cases: ["empty input"],
      assumptions: ["ascii"],
      explanation: ["Walk once.", "Keep the best."],
    } as GeneratedSolution;
    expect(solutionMarkdown(solution)).toBe(
      [
        "## Code Solution",
        "",
        "```",
        "def f():",
        "    return 1",
        "```",
        "",
        "## Complexity",
        "- Time: O(n)",
        "- Space: O(1)",
        "",
        "## Explanation",
        "- Walk once.",
        "- Keep the best.",
      ].join("\n"),
    );
  });

  it("ends a coding answer without explanation with the complexity lines", () => {
    const clean = demo("coding/two-sum.clean.json");
    const text = solutionMarkdown(clean);
    expect(text.endsWith(`- Space: ${(clean as { complexity: { space: string } }).complexity.space}`)).toBe(true);
    expect(text).toBe(text.trim());
  });

  it("writes a design answer's blocks in order, the optional ones only when they hold something", () => {
    const solution = {
      type: "system_design",
      id: "x",
      title: "Design X",
      problem_statement: "Build X.",
      functional_requirements: ["Read", "Write"],
      non_functional_requirements: ["Fast"],
      out_of_scope: [],
      capacity_estimation: ["1k QPS"],
      assumptions: [],
      data_model: "```yaml\nx: 1\n```",
      api_design: "GET /x",
      high_level_diagram: "```mermaid\nflowchart LR\nA-->B\n```",
      architecture_walkthrough: ["A calls B"],
      deep_dives: [
        {
          title: "Hot keys",
          bottleneck: "One shard",
          options: [
            { name: "Split", description: "more shards", tradeoff: "cost" },
            { name: "Cache", description: "in front", tradeoff: "staleness" },
          ],
          chosen: "Cache",
          residual_risk: "Stale reads",
        },
        { title: "No options", bottleneck: "B", options: [], chosen: "C", residual_risk: "R" },
      ],
      detailed_diagram: "D",
      reliability_operations: [{ component: "API", sli: "p99", slo: "200 ms", mitigation: "autoscale" }],
      evolution_scaling: [],
    } as GeneratedSolution;
    expect(solutionMarkdown(solution)).toBe(
      [
        "## Design X",
        "",
        "### Problem Statement",
        "Build X.",
        "",
        "### Functional Requirements",
        "- Read",
        "- Write",
        "",
        "### Non-Functional Requirements",
        "- Fast",
        "",
        "### Capacity Estimation",
        "- 1k QPS",
        "",
        "### Data Model",
        "```yaml\nx: 1\n```",
        "",
        "### API Design",
        "GET /x",
        "",
        "### High-Level Architecture",
        "```mermaid\nflowchart LR\nA-->B\n```",
        "",
        "### Architecture Walkthrough",
        "- A calls B",
        "",
        "### Deep Dives",
        "#### Hot keys",
        "**Bottleneck:** One shard",
        "**Options:** 1. Split — more shards (cost); 2. Cache — in front (staleness)",
        "**Chosen:** Cache",
        "**Risk:** Stale reads",
        "",
        "#### No options",
        "**Bottleneck:** B",
        "**Chosen:** C",
        "**Risk:** R",
        "",
        "### Detailed Architecture",
        "D",
        "",
        "### Reliability & Ops",
        "- **API** (p99): SLO 200 ms — autoscale",
      ].join("\n"),
    );
  });

  it("writes a row field that is not text as its JSON text, and a missing one as nothing", () => {
    const solution = {
      type: "system_design",
      title: "T",
      deep_dives: [
        {
          title: "D",
          bottleneck: { reads: 3 },
          options: [{ name: "N", description: 42, tradeoff: true }],
          chosen: ["a", "b"],
        },
      ],
      reliability_operations: [{ component: "API", sli: 99.9, slo: null, mitigation: { retry: 3 } }],
      evolution_scaling: [{ inflection_point: 10000, current_limitation: ["x"], evolution: "E" }],
    } as unknown as GeneratedSolution;
    const text = solutionMarkdown(solution);
    for (const line of [
      '**Bottleneck:** {"reads":3}',
      "**Options:** 1. N — 42 (true)",
      '**Chosen:** ["a","b"]',
      "**Risk:** ",
      '- **API** (99.9): SLO  — {"retry":3}',
      '- **10000:** ["x"] → E',
    ]) {
      expect(text.split("\n")).toContain(line);
    }
    expect(text).not.toMatch(/\[object Object\]|undefined/);
  });
});
