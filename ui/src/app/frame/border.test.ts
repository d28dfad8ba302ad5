import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { workflowBorderClass } from "./border";

const idle = {
  iterationCount: 0,
  extractionFailed: false,
  isExtracting: false,
  isGenerating: false,
  workflowState: "Capture",
  borderFlash: "none",
} as const;

describe("the workflow border", () => {
  // The first rule that holds wins.
  it.each([
    [{}, "workflow-border"],
    [{ workflowState: "Processing" }, "workflow-border"],
    [{ iterationCount: 5, isGenerating: true, workflowState: "Solution" }, "workflow-border workflow-border--locked"],
    [{ extractionFailed: true, isExtracting: true }, "workflow-border workflow-border--locked"],
    [{ iterationCount: 4, isExtracting: true, isGenerating: true }, "workflow-border workflow-border--extracting"],
    [{ isGenerating: true, workflowState: "Solution", borderFlash: "purple" }, "workflow-border workflow-border--generating"],
    [{ workflowState: "Solution", borderFlash: "purple" }, "workflow-border workflow-border--refreshed"],
    [{ workflowState: "Solution", borderFlash: "fading" }, "workflow-border workflow-border--refreshed-fading"],
    [{ workflowState: "Solution" }, "workflow-border workflow-border--solution"],
    // A flash outside the solution view draws nothing.
    [{ workflowState: "Capture", borderFlash: "purple" }, "workflow-border"],
  ] as const)("%o → %s", (state, classes) => {
    expect(workflowBorderClass({ ...idle, ...state })).toBe(classes);
  });
});

// The glow's rules as written in the page's stylesheet.
const borderRules = [
  ...readFileSync(new URL("../../styles.css", import.meta.url), "utf8").matchAll(
    /\.workflow-border(--[\w-]+)?\s*\{([^}]*)\}/g,
  ),
].map(([, modifier, body]) => ({ modifier: modifier ?? "", body: body ?? "" }));

describe("the workflow border's rules", () => {
  it("set the glow's colours themselves, in every state", () => {
    // A custom property set on the border would be inherited by every element
    // of the answer below it, and a change of state would restyle them all.
    expect(borderRules.map((r) => r.modifier)).toEqual(
      expect.arrayContaining(["", "--extracting", "--generating", "--solution", "--locked", "--refreshed", "--refreshed-fading"]),
    );
    for (const { modifier, body } of borderRules) {
      expect(body, modifier).not.toMatch(/(^|[;\s])--[\w-]+\s*:/);
      if (modifier) {
        expect(body, modifier).toMatch(/outline-color:/);
        expect(body, modifier).toMatch(/box-shadow:/);
      }
    }
  });
});
