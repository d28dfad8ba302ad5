// @vitest-environment jsdom
// The streamed view and the finished panel over records a model wrote oddly.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { GeneratedSolution } from "../shell/types/solution";
import { SolutionPanel } from "./SolutionPanel";
import { StreamingSolutionView } from "./StreamingSolutionView";

afterEach(cleanup);

const design = (rows: Record<string, unknown>) => ({
  type: "system_design",
  id: "x",
  title: "Chat",
  problem_statement: "Send messages",
  functional_requirements: ["send"],
  non_functional_requirements: ["fast"],
  out_of_scope: [],
  capacity_estimation: ["1k QPS"],
  assumptions: [],
  data_model: "message: id",
  api_design: "POST /messages",
  high_level_diagram: "clients talk to servers",
  architecture_walkthrough: ["clients connect"],
  detailed_diagram: "servers talk to stores",
  ...rows,
});

const panel = (solution: unknown) => (
  <SolutionPanel
    solution={solution as GeneratedSolution}
    displayedVerbosity="normal"
    codeLanguage="python"
    codeTheme="oneDark"
    iterationCount={1}
    maxIterations={5}
    copyState="idle"
    onCopyAll={() => {}}
  />
);

// Every prefix of `text`, drawn in turn as it streams in; calls `check` with the view's text after each.
function streamInto(text: string, mode: "coding" | "system-design", check: (shown: string) => void): string {
  const { container, rerender } = render(<StreamingSolutionView streamingContent="" mode={mode} />);
  for (let n = 1; n <= text.length; n++) {
    rerender(<StreamingSolutionView streamingContent={text.slice(0, n)} mode={mode} />);
    check(container.textContent ?? "");
  }
  return container.textContent ?? "";
}

describe("member names are data", () => {
  it.each([
    [
      "coding",
      '{"type":"coding","code":"x = 1","complexity":{"__proto__":{"time":"O(INJECTED)"},"space":"O(1)","space_explanation":"one cell"},"edge_cases":[],"assumptions":[]}',
      "Space complexity: O(1)",
    ],
    [
      "system-design",
      JSON.stringify(design({ deep_dives: [], reliability_operations: [], evolution_scaling: [] })).replace(
        '"deep_dives":[]',
        '"deep_dives":[{"title":"Fan-out","constructor":"c","__proto__":{"bottleneck":"INJECTED"},"prototype":{"chosen":"INJECTED"},"chosen":"Push"}]',
      ),
      "Chosen: Push",
    ],
  ] as const)("%s: the streamed view draws at no step what the finished record does not hold", (mode, text, last) => {
    const shown = streamInto(text, mode, (t) => expect(t).not.toContain("INJECTED"));
    expect(shown).toContain(last);
  });
});

describe("rows whose fields are not text", () => {
  const rows = {
    deep_dives: [{ title: 3, bottleneck: 42, options: [{ name: true, description: { k: 1 }, tradeoff: ["a"] }], chosen: false, residual_risk: 0.5 }],
    reliability_operations: [{ component: 7, sli: ["p99"], slo: 99.9, mitigation: { retry: true } }],
    evolution_scaling: [{ inflection_point: 10, current_limitation: false, evolution: ["shard", "cache"] }],
  };
  const drawn = [
    "Bottleneck: 42",
    'Options: 1. true — {"k":1} (["a"])',
    "Chosen: false",
    "Risk: 0.5",
    '7 — ["p99"]',
    'SLO: 99.9 · Mitigation: {"retry":true}',
    '10: false → ["shard","cache"]',
  ];

  it.each([
    ["the streamed view", () => streamInto(JSON.stringify(design(rows)), "system-design", () => {})],
    ["the finished panel", () => render(panel(design(rows))).container.textContent ?? ""],
  ])("%s draws them as text or JSON", (_name, show) => {
    const shown = show();
    for (const line of drawn) expect(shown).toContain(line);
  });
});
