// The solution views draw Markdown, highlighted code and diagrams; their
// libraries are not needed for the first screen, so they load as a chunk
// of their own, fetched once the window is shown (well before an answer
// arrives). Once fetched they are drawn at once: a lazy component would
// still suspend on its first drawing, and React holds a revealed boundary
// back for a while.
import { lazy, type ComponentProps } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { preloadMermaid } from "../../diagram/mermaid";
import type { Mode } from "../../shell/types/settings";

type Streamed = typeof import("../../solution/StreamingSolutionView");
type Sections = typeof import("../../solution/AnswerSections");
type Finished = typeof import("../../solution/SolutionPanel");

let sectionsModule: Sections | null = null;
let finishedModule: Finished | null = null;
const streamed = () => import("../../solution/StreamingSolutionView");
const sections = () => import("../../solution/AnswerSections").then((m) => (sectionsModule = m));
const finished = () => import("../../solution/SolutionPanel").then((m) => (finishedModule = m));

const LazySections = lazy(() => sections().then((m) => ({ default: m.AnswerSections })));
const LazyBadges = lazy(() => finished().then((m) => ({ default: m.SolutionBadges })));

/** The answer's sections, streamed or finished: one component, so the finished answer takes the streamed one over. */
export function AnswerSections(props: ComponentProps<Sections["AnswerSections"]>) {
  const View = sectionsModule?.AnswerSections ?? LazySections;
  return <View {...props} />;
}

export function SolutionBadges(props: ComponentProps<Finished["SolutionBadges"]>) {
  const View = finishedModule?.SolutionBadges ?? LazyBadges;
  return <View {...props} />;
}

/** How the warm-up answer is drawn: as the streamed view draws an answer now. */
export type WarmLooks = Omit<ComponentProps<Streamed["StreamingSolutionView"]>, "streamingContent" | "containerRef">;

// Small answers still streaming in (no closing brace), with every kind of
// part a first section draws: code with a comment and a string, Markdown,
// lists, a YAML block. No diagram: its library is fetched when one is drawn.
const WARM_ANSWERS: Readonly<Record<Mode, string>> = {
  coding: JSON.stringify({
    type: "coding",
    code: 'def pair(nums, target):\n    # seen values\n    seen = {}\n    for i, n in enumerate(nums):\n        if target - n in seen:\n            return [seen[target - n], i]\n        seen[n] = "i"\n    return []',
    complexity: { time: "O(n)", time_explanation: "One `pass`, **each** value once." },
    explanation: ["Keep what was seen."],
  }).slice(0, -1),
  "system-design": JSON.stringify({
    type: "system_design",
    id: "warm",
    title: "Warm",
    problem_statement: "A `short` **text**.",
    functional_requirements: ["One"],
    data_model: "item:\n  id: string",
  }).slice(0, -1),
};

/**
 * Draws a small answer once in a hidden box and removes it in the same
 * task: the code font's look-up, the highlighter's and the views' first
 * runs happen now, not on the first answer's first frame.
 */
function warmUp(m: Streamed, looks: WarmLooks): void {
  const box = document.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position:fixed;left:0;top:0;width:40rem;height:30rem;overflow:hidden;visibility:hidden;pointer-events:none;contain:strict";
  document.body.appendChild(box);
  const root = createRoot(box);
  try {
    flushSync(() => root.render(<m.StreamingSolutionView {...looks} streamingContent={WARM_ANSWERS[looks.mode]} />));
    void box.offsetHeight; // laid out: fonts chosen, text shaped
  } finally {
    root.unmount();
    box.remove();
  }
}

let warmed: Promise<void> | null = null;

/**
 * Starts fetching the views' chunk, then warms the streamed view up, and in
 * design mode loads the diagram library; a failure shows when a view is drawn.
 */
export function preloadSolutionViews(looks: WarmLooks): void {
  warmed = Promise.all([streamed(), sections(), finished()])
    .then(([m]) => warmUp(m, looks))
    .catch(() => {});
  if (looks.mode === "system-design") preloadDiagrams();
}

/**
 * After the views' chunk and its warm-up, loads the diagram library while the
 * page is idle, so a design answer's first diagram evaluates no chunk in the
 * middle of its stream. Nothing before the views are preloaded.
 */
export function preloadDiagrams(): void {
  void warmed?.then(preloadMermaid);
}
