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
