// The glow around the sign-in and main views, following the workflow.
import type { AppState } from "../../model/state";
import { MAX_ITERATIONS } from "../../model/state";

type BorderState = Pick<
  AppState,
  "iterationCount" | "extractionFailed" | "isExtracting" | "isGenerating" | "workflowState" | "borderFlash"
>;

export function workflowBorderClass(s: BorderState): string {
  const modifier =
    s.iterationCount >= MAX_ITERATIONS || s.extractionFailed
      ? "locked"
      : s.isExtracting
        ? "extracting"
        : s.isGenerating
          ? "generating"
          : s.workflowState !== "Solution"
            ? null
            : s.borderFlash === "purple"
              ? "refreshed"
              : s.borderFlash === "fading"
                ? "refreshed-fading"
                : "solution";
  return modifier ? `workflow-border workflow-border--${modifier}` : "workflow-border";
}
