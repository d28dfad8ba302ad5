// The JSON form of a generated answer, as the back end writes it: tagged by
// `type`, the record's fields beside the tag.

export interface ComplexityAnalysis {
  time: string;
  time_explanation: string;
  space: string;
  space_explanation: string;
}

export interface CodingSolution {
  code: string;
  complexity: ComplexityAnalysis;
  edge_cases: string[];
  assumptions: string[];
  explanation: string[];
}

export interface DeepDiveOption {
  name: string;
  description: string;
  tradeoff: string;
}

export interface DeepDive {
  title: string;
  bottleneck: string;
  options: DeepDiveOption[];
  chosen: string;
  residual_risk: string;
}

export interface ReliabilityOp {
  component: string;
  sli: string;
  slo: string;
  mitigation: string;
}

export interface EvolutionStep {
  inflection_point: string;
  current_limitation: string;
  evolution: string;
}

/** The fields of a system-design answer, in declared order. */
export const SYSTEM_DESIGN_FIELDS = [
  "id",
  "title",
  "problem_statement",
  "functional_requirements",
  "non_functional_requirements",
  "out_of_scope",
  "capacity_estimation",
  "assumptions",
  "data_model",
  "api_design",
  "high_level_diagram",
  "architecture_walkthrough",
  "deep_dives",
  "detailed_diagram",
  "reliability_operations",
  "evolution_scaling",
] as const satisfies readonly (keyof SystemDesignSolution)[];

export interface SystemDesignSolution {
  id: string;
  title: string;
  problem_statement: string;
  functional_requirements: string[];
  non_functional_requirements: string[];
  out_of_scope: string[];
  capacity_estimation: string[];
  assumptions: string[];
  data_model: string;
  api_design: string;
  high_level_diagram: string;
  architecture_walkthrough: string[];
  deep_dives: DeepDive[];
  detailed_diagram: string;
  reliability_operations: ReliabilityOp[];
  evolution_scaling: EvolutionStep[];
}

export type GeneratedSolution =
  | ({ type: "coding" } & CodingSolution)
  | ({ type: "system_design" } & SystemDesignSolution);
