// The structured problem the extraction commands answer. The UI keeps the
// record as received and hands it back unchanged to the generation commands.

export interface Example {
  input: string;
  output: string;
  explanation?: string | null;
}

export interface TestCase {
  input: string;
  expected_output: string;
}

export interface ProblemExtraction {
  problem_found: boolean;
  title: string;
  description: string;
  constraints: string[];
  examples: Example[];
  test_cases: TestCase[];
  missing_info: string[];
  inferred_parts: string[];
}
