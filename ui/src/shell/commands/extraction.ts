// Problem extraction: a screenshot or a text becomes a problem record.
import { invoke } from "../bridge";
import type { ProblemExtraction } from "../types/problem";
import type { Mode } from "../types/settings";

/** What every extraction is told besides its input. */
export interface ExtractionOptions {
  /** The user's generation model (only its provider's connection is warmed up). */
  model: string;
  /** The language the record is written in. */
  language: string;
  mode: Mode;
}

/** `imageData` is a data URL ("data:image/png;base64,…"). */
export function extractProblem(imageData: string, options: ExtractionOptions): Promise<ProblemExtraction> {
  return invoke("extract_problem", { imageData, ...options });
}

export function extractProblemFromText(text: string, options: ExtractionOptions): Promise<ProblemExtraction> {
  return invoke("extract_problem_from_text", { text, ...options });
}
