// Which sections a solution has, in which order, under which title, drawn
// how; and which of them a record still streaming in can show yet.
import type { Mode } from "../shell/types/settings";
import { SYSTEM_DESIGN_FIELDS } from "../shell/types/solution";

export const CODING_SECTION_ORDER = ["code", "complexity", "explanation", "edge_cases", "assumptions"] as const;

// Every field of the record in its declared order, but the id, which is never drawn.
export const DESIGN_SECTION_ORDER = SYSTEM_DESIGN_FIELDS.filter(
  (f): f is Exclude<(typeof SYSTEM_DESIGN_FIELDS)[number], "id"> => f !== "id",
);

export type CodingSectionKey = (typeof CODING_SECTION_ORDER)[number];
export type DesignSectionKey = (typeof DESIGN_SECTION_ORDER)[number];
export type SectionKey = CodingSectionKey | DesignSectionKey;

export const SECTION_ORDER: Readonly<Record<Mode, readonly SectionKey[]>> = {
  coding: CODING_SECTION_ORDER,
  "system-design": DESIGN_SECTION_ORDER,
};

export const SECTION_TITLES: Readonly<Record<SectionKey, string>> = {
  code: "Code",
  complexity: "Complexity",
  explanation: "Explanation",
  edge_cases: "Edge Cases",
  assumptions: "Assumptions",
  title: "Title",
  problem_statement: "Problem Statement",
  functional_requirements: "Functional Requirements",
  non_functional_requirements: "Non-Functional Requirements",
  out_of_scope: "Out of Scope",
  capacity_estimation: "Capacity Estimation",
  data_model: "Data Model",
  api_design: "API Design",
  high_level_diagram: "High-Level Architecture",
  architecture_walkthrough: "Architecture Walkthrough",
  deep_dives: "Deep Dives",
  detailed_diagram: "Detailed Architecture",
  reliability_operations: "Reliability & Ops",
  evolution_scaling: "Scaling Strategy",
};

/** Sections that show the streaming cursor while the record streams in. */
export const CURSOR_SECTIONS: ReadonlySet<SectionKey> = new Set<SectionKey>([
  "code",
  "functional_requirements",
  "non_functional_requirements",
  "architecture_walkthrough",
  "deep_dives",
]);

/** How a system-design section is drawn. */
export interface DesignSectionLook {
  /** The group band drawn before the section. */
  band?: string;
  /** A code block in this language. */
  codeLanguage?: "yaml" | "http";
  /** A text gets a bullet on every line. */
  ensureBullets?: boolean;
  /** A list of records drawn by the section's own list renderer. */
  structured?: boolean;
  /** Text with diagrams, in the user's diagram direction. */
  diagram?: boolean;
}

export const DESIGN_SECTION_LOOKS: Readonly<Record<DesignSectionKey, DesignSectionLook>> = {
  title: {},
  problem_statement: {},
  functional_requirements: { ensureBullets: true },
  non_functional_requirements: { ensureBullets: true },
  out_of_scope: { ensureBullets: true },
  capacity_estimation: {},
  assumptions: {},
  data_model: { band: "Core Design", codeLanguage: "yaml" },
  api_design: { codeLanguage: "http" },
  high_level_diagram: { diagram: true },
  architecture_walkthrough: { ensureBullets: true },
  deep_dives: { band: "Depth", structured: true },
  detailed_diagram: { diagram: true },
  reliability_operations: { structured: true },
  evolution_scaling: { structured: true },
};

/** Not missing, not null, not an empty text and not an empty list. */
export function isPresent(value: unknown): boolean {
  if (value === undefined || value === null || value === "") return false;
  return !(Array.isArray(value) && value.length === 0);
}

/**
 * The sections of a record that streams in, in `order`: absent sections
 * before the first present one are passed over; after it one absent section
 * in a row is tolerated, and a second ends the walk.
 */
export function visibleSections<K extends string>(order: readonly K[], record: Partial<Record<K, unknown>>): K[] {
  const taken: K[] = [];
  let gap = 0;
  for (const key of order) {
    if (isPresent(record[key])) {
      taken.push(key);
      gap = 0;
    } else if (taken.length > 0 && ++gap >= 2) {
      break;
    }
  }
  return taken;
}
