// Solution generation: the answer streams as chunk events while the command
// runs, and the command answers the finished record.
import { invoke } from "../bridge";
import type { ProblemExtraction } from "../types/problem";
import type { Mode } from "../types/settings";
import type { CodingSolution, GeneratedSolution, SystemDesignSolution } from "../types/solution";

export const GENERATE_CHUNK_EVENT = "generate:chunk";
export const DEBUG_CHUNK_EVENT = "debug:chunk";
export const ENHANCE_CHUNK_EVENT = "enhance:chunk";
// Sent when the first model failed and its fallback starts answering afresh.
export const GENERATE_STATUS_EVENT = "generate:status";
export const DEBUG_STATUS_EVENT = "debug:status";
export const ENHANCE_STATUS_EVENT = "enhance:status";

/** The payload of a status event. */
export interface GenerationStatus {
  phase: string;
  model?: string;
  primary_model?: string;
  error?: string;
}

export interface GenerationRequest {
  problem: ProblemExtraction;
  mode: Mode;
  model: string;
  language: string;
  programmingLanguage: string;
  designLevel: string;
  verbosity: string;
}

export interface DebugRequest {
  previousSolution: { type: "coding" } & CodingSolution;
  newProblem: ProblemExtraction;
  model: string;
  language: string;
  programmingLanguage: string;
}

export interface EnhanceRequest {
  previousSolution: { type: "system_design" } & SystemDesignSolution;
  newProblem: ProblemExtraction;
  model: string;
  language: string;
  designLevel: string;
}

export function generateSolution(request: GenerationRequest): Promise<GeneratedSolution> {
  return invoke("generate_solution", { ...request });
}

export function debugSolution(request: DebugRequest): Promise<GeneratedSolution> {
  return invoke("debug_solution", { ...request });
}

export function enhanceSolution(request: EnhanceRequest): Promise<GeneratedSolution> {
  return invoke("enhance_solution", { ...request });
}
