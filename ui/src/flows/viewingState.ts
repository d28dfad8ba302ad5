// Keeping the reader's place when the streamed view gives way to the
// finished solution: the scroll positions of the solution container and of
// its wide diagrams are saved before the switch and put back after it, also
// while the new view is still settling (diagrams render late and change the
// layout).
import type { ViewingState } from "../model/context";
import { frames } from "../model/page";

const DIAGRAM = ".scrollable-diagram";
const WATCH_MS = 300;
const REAPPLY_AFTER_MS = [50, 100, 200];

export function captureViewingState(container: HTMLElement): ViewingState {
  return {
    scrollTop: container.scrollTop,
    scrollLeft: container.scrollLeft,
    diagrams: [...container.querySelectorAll<HTMLElement>(DIAGRAM)].map((el, index) => ({ index, scrollLeft: el.scrollLeft })),
  };
}

/**
 * Puts `saved` back on `container` three frames from now and keeps it there
 * for a while; the returned function stops whatever is still pending.
 */
export function restoreViewingState(container: HTMLElement, saved: ViewingState): () => void {
  let stopped = false;
  const timers: ReturnType<typeof setTimeout>[] = [];
  let observer: MutationObserver | null = null;

  const applyContainer = () => {
    if (container.scrollTop !== saved.scrollTop) container.scrollTop = saved.scrollTop;
    if (container.scrollLeft !== saved.scrollLeft) container.scrollLeft = saved.scrollLeft;
  };
  const containerDiffers = () => container.scrollTop !== saved.scrollTop || container.scrollLeft !== saved.scrollLeft;
  const applyDiagrams = () => {
    const diagrams = container.querySelectorAll<HTMLElement>(DIAGRAM);
    for (const d of saved.diagrams) {
      const el = diagrams[d.index];
      if (d.scrollLeft > 0 && el && el.scrollLeft !== d.scrollLeft) el.scrollLeft = d.scrollLeft;
    }
  };
  const applyAll = () => {
    applyContainer();
    applyDiagrams();
  };

  void frames(3).then(() => {
    if (stopped || !container.isConnected) return;
    applyAll();
    let containerReapplied = false;
    observer = new MutationObserver(() => {
      if (!containerReapplied && containerDiffers()) {
        containerReapplied = true;
        applyContainer();
      }
      applyDiagrams();
    });
    observer.observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ["style"] });
    timers.push(setTimeout(() => observer?.disconnect(), WATCH_MS));
    for (const ms of REAPPLY_AFTER_MS) timers.push(setTimeout(applyAll, ms));
  });

  return () => {
    stopped = true;
    observer?.disconnect();
    timers.forEach(clearTimeout);
  };
}
