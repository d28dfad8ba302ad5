// The solution views draw Markdown, highlighted code and diagrams; their
// libraries are not needed for the first screen, so they load as a chunk
// of their own, fetched once the window is shown (well before an answer
// arrives). Once fetched they are drawn at once: a lazy component would
// still suspend on its first drawing, and React holds a revealed boundary
// back for a while.
import { lazy, type ComponentProps } from "react";

type Streamed = typeof import("../../solution/StreamingSolutionView");
type Finished = typeof import("../../solution/SolutionPanel");

let streamedModule: Streamed | null = null;
let finishedModule: Finished | null = null;
const streamed = () => import("../../solution/StreamingSolutionView").then((m) => (streamedModule = m));
const finished = () => import("../../solution/SolutionPanel").then((m) => (finishedModule = m));

const LazyStreaming = lazy(() => streamed().then((m) => ({ default: m.StreamingSolutionView })));
const LazyPanel = lazy(() => finished().then((m) => ({ default: m.SolutionPanel })));

export function StreamingSolutionView(props: ComponentProps<Streamed["StreamingSolutionView"]>) {
  const View = streamedModule?.StreamingSolutionView ?? LazyStreaming;
  return <View {...props} />;
}

export function SolutionPanel(props: ComponentProps<Finished["SolutionPanel"]>) {
  const View = finishedModule?.SolutionPanel ?? LazyPanel;
  return <View {...props} />;
}

/** Starts fetching the views' chunk; a failure shows when a view is drawn. */
export function preloadSolutionViews(): void {
  void Promise.all([streamed(), finished()]).catch(() => {});
}
