// "Copy All": the solution on screen as one Markdown text.
import type { AppContext } from "../model/context";
import type { GeneratedSolution } from "../shell/types/solution";

const COPY_FEEDBACK_MS = 2000;
const COPY_TIMER = "copy-all-feedback";

// A list field as Markdown lines; a model may have written a text instead.
function items(value: unknown): string[] {
  if (Array.isArray(value)) return value.map((v) => `- ${typeof v === "string" ? v : JSON.stringify(v)}`);
  return typeof value === "string" && value !== "" ? [value] : [];
}

const nonEmpty = (value: unknown): value is unknown[] | string =>
  (Array.isArray(value) || typeof value === "string") && value.length > 0;

const text = (value: unknown) => (typeof value === "string" ? value : "");

// A row's field as the rows on screen draw it: a text as it is, anything else
// a model wrote there as its JSON text, a missing one as nothing.
const field = (value: unknown) =>
  typeof value === "string" ? value : value === undefined || value === null ? "" : JSON.stringify(value);

/** The Markdown export of a solution, trimmed. */
export function solutionMarkdown(solution: GeneratedSolution): string {
  const lines: string[] = [];
  const block = (...parts: string[]) => lines.push(...parts, "");
  if (solution.type === "coding") {
    block("## Code Solution", "", "```", text(solution.code), "```");
    block("## Complexity", `- Time: ${text(solution.complexity?.time)}`, `- Space: ${text(solution.complexity?.space)}`);
    if (nonEmpty(solution.explanation)) block("## Explanation", ...items(solution.explanation));
    return lines.join("\n").trim();
  }

  const s = solution;
  block(`## ${text(s.title)}`);
  block("### Problem Statement", text(s.problem_statement));
  block("### Functional Requirements", ...items(s.functional_requirements));
  block("### Non-Functional Requirements", ...items(s.non_functional_requirements));
  if (nonEmpty(s.out_of_scope)) block("### Out of Scope", ...items(s.out_of_scope));
  block("### Capacity Estimation", ...items(s.capacity_estimation));
  if (nonEmpty(s.assumptions)) block("### Assumptions", ...items(s.assumptions));
  block("### Data Model", text(s.data_model));
  block("### API Design", text(s.api_design));
  block("### High-Level Architecture", text(s.high_level_diagram));
  block("### Architecture Walkthrough", ...items(s.architecture_walkthrough));
  if (nonEmpty(s.deep_dives)) {
    lines.push("### Deep Dives");
    for (const d of s.deep_dives) {
      const options = d.options ?? [];
      block(
        `#### ${field(d.title)}`,
        `**Bottleneck:** ${field(d.bottleneck)}`,
        ...(options.length > 0
          ? [
              `**Options:** ${options
                .map((o, i) => `${i + 1}. ${field(o.name)} — ${field(o.description)} (${field(o.tradeoff)})`)
                .join("; ")}`,
            ]
          : []),
        `**Chosen:** ${field(d.chosen)}`,
        `**Risk:** ${field(d.residual_risk)}`,
      );
    }
  }
  block("### Detailed Architecture", text(s.detailed_diagram));
  if (nonEmpty(s.reliability_operations)) {
    block(
      "### Reliability & Ops",
      ...s.reliability_operations.map(
        (r) => `- **${field(r.component)}** (${field(r.sli)}): SLO ${field(r.slo)} — ${field(r.mitigation)}`,
      ),
    );
  }
  if (nonEmpty(s.evolution_scaling)) {
    block(
      "### Scaling Strategy",
      ...s.evolution_scaling.map(
        (e) => `- **${field(e.inflection_point)}:** ${field(e.current_limitation)} → ${field(e.evolution)}`,
      ),
    );
  }
  return lines.join("\n").trim();
}

/** Writes the solution on screen to the clipboard; the button shows "Copied" or "Error" for two seconds. */
export async function copyAllAsMarkdown(ctx: AppContext): Promise<void> {
  const solution = ctx.store.get().generatedSolution;
  if (!solution) return;
  let ok = true;
  try {
    await navigator.clipboard.writeText(solutionMarkdown(solution));
  } catch (e) {
    console.error("Failed to copy the solution:", e);
    ok = false;
  }
  if (!ctx.mounted) return;
  ctx.store.set({ copyState: ok ? "copied" : "error" });
  ctx.timers.set(COPY_TIMER, COPY_FEEDBACK_MS, () => ctx.store.set({ copyState: "idle" }));
}
