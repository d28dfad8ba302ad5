// The argument records of the extraction and generation commands, filled
// from the settings with the fallbacks every flow uses.
import type { ExtractionOptions } from "../shell/commands/extraction";
import type { DebugRequest, EnhanceRequest, GenerationRequest } from "../shell/commands/generation";
import type { ProblemExtraction } from "../shell/types/problem";
import type { Settings } from "../shell/types/settings";
import type { CodingSolution, SystemDesignSolution } from "../shell/types/solution";

const language = (s: Settings) => s.llm.language || "English";
const programmingLanguage = (s: Settings) => s.ui.codeLanguage || "python";
const designLevel = (s: Settings) => s.llm.designLevel || "Mid";

/** The verbosity of the settings' mode, "normal" when empty. */
export function modeVerbosity(s: Settings): string {
  return (s.ui.mode === "coding" ? s.llm.codingVerbosity : s.llm.designVerbosity) || "normal";
}

export function extractionOptions(s: Settings): ExtractionOptions {
  return { model: s.llm.model, language: language(s), mode: s.ui.mode };
}

/** Both the design level and the verbosity are always sent, whatever the mode. */
export function generationRequest(problem: ProblemExtraction, s: Settings): GenerationRequest {
  return {
    problem,
    mode: s.ui.mode,
    model: s.llm.model,
    language: language(s),
    programmingLanguage: programmingLanguage(s),
    designLevel: designLevel(s),
    verbosity: modeVerbosity(s),
  };
}

export function debugRequest(
  previousSolution: { type: "coding" } & CodingSolution,
  newProblem: ProblemExtraction,
  s: Settings,
): DebugRequest {
  return { previousSolution, newProblem, model: s.llm.model, language: language(s), programmingLanguage: programmingLanguage(s) };
}

export function enhanceRequest(
  previousSolution: { type: "system_design" } & SystemDesignSolution,
  newProblem: ProblemExtraction,
  s: Settings,
): EnhanceRequest {
  return { previousSolution, newProblem, model: s.llm.model, language: language(s), designLevel: designLevel(s) };
}
