// Records of the capture-to-answer road for tests: captures, extracted
// problems, answers, and the shipped demo answers.
import { readFileSync } from "node:fs";
import type { ProblemExtraction } from "../src/shell/types/problem";
import type { GeneratedSolution } from "../src/shell/types/solution";

/** A small PNG of a page of text (160 × 100 pixels) as `capture_fullscreen` answers it. */
export const CAPTURE = {
  data:
    "iVBORw0KGgoAAAANSUhEUgAAAKAAAABkCAIAAACO1KzYAAAA30lEQVR42u3YIQ7AIBBFQU6CqOyB0Rysh0HVIFAQkp/ZPFcUY8qW+rwKrrgCwAIswAIswAIswIAFWCHAn9kxgAEDBgwYMGDAgAEbwAYwYMCAAQO2i7aLFmABFmABFmABFmDAf631KWdunQEMGDBgFwrYmSBgeSYJsAALsAALMGABVgbwYrGyXrvkfQUMGDBgwIABA/YXLcCABViABViABViAAQuwAAuwAAuwAAMWYAEWYAEWYAEWYMACLMACLMACLMCABViABViABViABRiwAAuwAAuwAAswYAEWYAHW6QZdyv593gN87gAAAABJRU5ErkJggg==",
  width: 160,
  height: 100,
  method: "fullscreen",
};

export function problem(title = "Two Sum", found = true): ProblemExtraction {
  return {
    problem_found: found,
    title: found ? title : "",
    description: found ? "Find two numbers that add up to a target." : "",
    constraints: found ? ["2 <= n"] : [],
    examples: [],
    test_cases: [],
    missing_info: [],
    inferred_parts: [],
  };
}

export function codingAnswer(code = "def two_sum(nums, target):\n    seen = {}\n    return seen"): GeneratedSolution {
  return {
    type: "coding",
    code,
    complexity: { time: "O(n)", time_explanation: "One pass.", space: "O(n)", space_explanation: "The map." },
    edge_cases: ["No pair exists"],
    assumptions: ["Exactly one answer"],
    explanation: ["Remember each number's index.", "Look up the complement."],
  };
}

// Read from disk; held in a name so that Vite, which turns
// `new URL(…, import.meta.url)` into an asset import in a jsdom test, leaves it.
const HERE = import.meta.url;

/** A shipped demo answer: "coding/lru-cache.normal.json", … */
export function demoAnswer(path: string): GeneratedSolution {
  return JSON.parse(readFileSync(new URL(`../../public/demo/${path}`, HERE), "utf8"));
}

/** The demo answer files of one folder, without the manifest. */
export function demoFiles(folder: "coding" | "system-design"): string[] {
  const manifest = JSON.parse(readFileSync(new URL(`../../public/demo/${folder}/manifest.json`, HERE), "utf8")) as {
    demos: { file: string }[];
  };
  return manifest.demos.map((d) => `${folder}/${d.file}`);
}

/** `text` cut into `n` pieces of about equal length. */
export function pieces(text: string, n: number): string[] {
  const size = Math.ceil(text.length / n);
  const out: string[] = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

/** Time for a test that drives the whole App through a flow: several page round trips on a shared, loaded machine. */
export const APP_TEST_MS = 90_000;

/** How long a poll or a wait for a back-end call may take in such a test. */
export const APP_WAIT_MS = 15_000;
