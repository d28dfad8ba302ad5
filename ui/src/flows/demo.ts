// Demo mode: one of the shipped answers for the current mode, verbosity and
// level, streamed into the view at a live answer's pace.
import type { Mode, Settings } from "../shell/types/settings";
import { setMember } from "../stream/members";
import type { StreamPacer } from "../stream/pacer";
import { SYSTEM_DESIGN_FIELDS, type GeneratedSolution } from "../shell/types/solution";
import { CODING_SECTION_ORDER } from "../solution/sections";
import type { AppContext } from "../model/context";
import type { Job } from "../model/state";
import { modeVerbosity } from "./requests";

/** One entry of a folder's manifest.json. */
export interface DemoEntry {
  id: string;
  file: string;
  title: string;
  description: string;
  verbosity: string;
  /** System design only, lower case. */
  level?: string;
}

export interface DemoManifest {
  generated_with?: { date: string; model: string };
  demos: DemoEntry[];
}

export function demoDirectory(mode: Mode | string): string {
  return mode === "coding" ? "/demo/coding" : "/demo/system-design";
}

/**
 * The entries to pick from: the first non-empty of exact verbosity (and, for
 * design, level), design: verbosity alone, design: "normal" at the level,
 * "normal", everything. Verbosity is compared exactly, the level ignoring case.
 */
export function demoPool(demos: readonly DemoEntry[], mode: Mode | string, verbosity: string, level: string): DemoEntry[] {
  const design = mode !== "coding";
  const atLevel = (e: DemoEntry) => (e.level ?? "").toLowerCase() === level.toLowerCase();
  const rules: ((e: DemoEntry) => boolean)[] = design
    ? [
        (e) => e.verbosity === verbosity && atLevel(e),
        (e) => e.verbosity === verbosity,
        (e) => e.verbosity === "normal" && atLevel(e),
        (e) => e.verbosity === "normal",
        () => true,
      ]
    : [(e) => e.verbosity === verbosity, (e) => e.verbosity === "normal", () => true];
  for (const rule of rules) {
    const pool = demos.filter(rule);
    if (pool.length > 0) return pool;
  }
  return [];
}

const FIELD_ORDER: Readonly<Record<Mode, readonly string[]>> = {
  coding: ["type", ...CODING_SECTION_ORDER],
  "system-design": ["type", ...SYSTEM_DESIGN_FIELDS],
};

/**
 * The same keys and values with the mode's keys first, in the order the
 * solution panel shows them (so the stream fills the view from the top),
 * then every other key in its own order.
 */
export function orderSolutionFields<T extends object>(solution: T, mode: Mode | string): T {
  const first = FIELD_ORDER[mode === "coding" ? "coding" : "system-design"];
  const source = solution as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const key of first) if (Object.hasOwn(source, key)) setMember(out, key, source[key]);
  for (const key of Object.keys(source)) if (!Object.hasOwn(out, key)) setMember(out, key, source[key]);
  return out as T;
}

export interface DemoSources {
  fetch: typeof fetch;
  random: () => number;
}

const browserSources = (): DemoSources => ({ fetch: (...a) => fetch(...a), random: Math.random });

async function fetchText(sources: DemoSources, path: string, job: Job, failure: string): Promise<string> {
  const response = await sources.fetch(path, { signal: job.abortController.signal });
  if (!response.ok) throw failure;
  return response.text();
}

/**
 * Picks a demo for the settings, hands its text (reordered, two-space JSON)
 * to the pacer in one piece and returns the record.
 */
export async function loadDemoSolution(
  ctx: AppContext,
  pacer: StreamPacer,
  job: Job,
  sources: DemoSources = browserSources(),
): Promise<GeneratedSolution> {
  const settings: Settings | null = ctx.store.get().settings;
  if (!settings) throw "Settings not loaded";
  const mode = settings.ui.mode;
  const directory = demoDirectory(mode);
  const manifest = JSON.parse(
    await fetchText(sources, `${directory}/manifest.json`, job, `Failed to load demo manifest from ${directory}`),
  ) as DemoManifest;

  const pool = demoPool(manifest.demos ?? [], mode, modeVerbosity(settings), settings.llm.designLevel || "Mid");
  if (pool.length === 0) throw `No demo files found in ${directory}/manifest.json`;
  const entry = pool[Math.floor(sources.random() * pool.length)];
  console.log(`Loading demo: ${entry.title} (verbosity=${entry.verbosity}${entry.level ? `, level=${entry.level}` : ""})`);
  // A "clean" demo hides the sections a clean answer lacks.
  if (mode === "coding") ctx.store.set({ displayedVerbosity: entry.verbosity });

  const path = `${directory}/${entry.file}`;
  const solution = orderSolutionFields(
    JSON.parse(await fetchText(sources, path, job, `Failed to load demo file: ${path}`)) as GeneratedSolution,
    mode,
  );
  pacer.append(JSON.stringify(solution, null, 2));
  return solution;
}
