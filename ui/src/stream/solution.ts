// Turns the revealed prefix of a streamed answer into a partial solution
// record, and says whether the record is complete enough to show as final.
import { parsePartialJson } from "./partialJson";
import type { Mode } from "../shell/types/settings";
import { SYSTEM_DESIGN_FIELDS, type CodingSolution, type SystemDesignSolution } from "../shell/types/solution";

// While streaming, any field may be missing and any text cut short; nested
// values are whatever the repaired JSON holds so far.
type Partial<T> = { [K in keyof T]?: unknown };

export type PartialCodingSolution = { type: "coding" } & Partial<CodingSolution>;
export type PartialSystemDesignSolution = { type: "system_design" } & Partial<SystemDesignSolution>;
export type PartialSolution = PartialCodingSolution | PartialSystemDesignSolution;

export interface SolutionParse {
  partial: PartialSolution | null;
  complete: boolean;
}

const CODING_FIELDS = ["code", "complexity", "edge_cases", "assumptions", "explanation"] as const;

const DESIGN_REQUIRED_TEXT = [
  "id",
  "title",
  "problem_statement",
  "functional_requirements",
  "non_functional_requirements",
  "data_model",
  "api_design",
  "high_level_diagram",
  "detailed_diagram",
] as const;

const DESIGN_REQUIRED_PRESENT = [
  "out_of_scope",
  "capacity_estimation",
  "architecture_walkthrough",
  "deep_dives",
  "reliability_operations",
  "evolution_scaling",
  "assumptions",
] as const;

const NOTHING: SolutionParse = { partial: null, complete: false };

function pick(source: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of fields) if (source[f] !== undefined) out[f] = source[f];
  return out;
}

const isText = (v: unknown): v is string => typeof v === "string" && v.length > 0;

function codingComplete(r: Record<string, unknown>): boolean {
  const c = r.complexity as Record<string, unknown> | null | undefined;
  return (
    isText(r.code) &&
    typeof c === "object" &&
    c !== null &&
    isText(c.time) &&
    isText(c.time_explanation) &&
    isText(c.space) &&
    isText(c.space_explanation) &&
    r.edge_cases !== undefined &&
    r.assumptions !== undefined
  );
}

function designComplete(r: Record<string, unknown>): boolean {
  return (
    DESIGN_REQUIRED_TEXT.every((f) => r[f] !== undefined && r[f] !== "") &&
    DESIGN_REQUIRED_PRESENT.every((f) => r[f] !== undefined)
  );
}

/** The partial record in a streamed answer; `mode` is the running job's, used when the text has no `type` yet. */
export function parseSolutionJson(text: string | null | undefined, mode?: Mode | string): SolutionParse {
  if (!text || text.trim() === "") return NOTHING;
  return solutionFromValue(parsePartialJson(text.trim()), mode);
}

/** The partial record in the value read from a streamed answer's text (null when none could be read). */
export function solutionFromValue(value: unknown, mode?: Mode | string): SolutionParse {
  // A bare string, number or list is no record.
  if (typeof value !== "object" || value === null || Array.isArray(value)) return NOTHING;
  const record = value as Record<string, unknown>;

  let type = record.type;
  if (type === undefined || type === null || type === "") {
    if (!mode) return NOTHING;
    type = mode === "system-design" ? "system_design" : mode;
  }
  if (type === "coding") {
    return {
      partial: { type: "coding", ...pick(record, CODING_FIELDS) },
      complete: codingComplete(record),
    };
  }
  if (type === "system_design") {
    return {
      partial: { type: "system_design", ...pick(record, SYSTEM_DESIGN_FIELDS) },
      complete: designComplete(record),
    };
  }
  return NOTHING;
}
