// The hotkey dispatcher: from each global-hotkey event to an App operation,
// with the debounce of ordinary actions and the auto-repeat of held scroll
// and move keys. No React in here; it reads the App through the action
// bridge, fetched afresh for every event and every repeat step.
import type { Settings } from "../shell/types/settings";
import type { WindowInfo } from "../shell/commands/capture";
import type { FlowOperations } from "../flows";
import type { GeneratedSolution } from "../shell/types/solution";
import { isCodingSolution, isSystemDesignSolution, type WorkflowState } from "../model/state";

export const DEBOUNCE_MS = 300;
export const REPEAT_DELAY_MS = 350;
export const REPEAT_INTERVAL_MS = 50;
export const PICKER_REPEAT_INTERVAL_MS = 200;

export const REPEATABLE_ACTIONS = [
  "moveWindowLeft",
  "moveWindowRight",
  "moveWindowUp",
  "moveWindowDown",
  "scrollUp",
  "scrollDown",
  "scrollLeft",
  "scrollRight",
] as const;

type RepeatableAction = (typeof REPEATABLE_ACTIONS)[number];

export function isRepeatable(action: string): action is RepeatableAction {
  return (REPEATABLE_ACTIONS as readonly string[]).includes(action);
}

/** Pixels scrolled by step n of a held scroll key: 60, 133, 212, 295, 382, … */
export function scrollDistance(step: number): number {
  return Math.round(60 * (step + 1) ** 1.15);
}

/** Pixels moved by step n of a held move key: 12, 28, 45, … then 180 from step 9 on. */
export function moveDistance(step: number): number {
  return Math.round(Math.min(180, 12 * (step + 1) ** 1.2));
}

export type ScrollDirection = "up" | "down" | "left" | "right";

/** What the dispatcher reaches of the App: its flows, operations and latest state. */
export interface ActionBridge extends Omit<FlowOperations, "startDemo" | "copyAllAsMarkdown"> {
  toggleMode(): void;
  resetSession(): void;
  openWindowPicker(): void;
  closeWindowPicker(): void;
  windowPickerNavigate(delta: number): void;
  windowPickerConfirm(): void;
  togglePrivacyOverlay(): void;
  toggleDiagramOrientation(): void;
  toggleInfoPanel(): void;
  setTransparency(level: number): void;
  scrollSolution(direction: ScrollDirection, step?: number): void;
  moveWindow(direction: ScrollDirection, step: number): void;
  /** Forgets the window position cached by a held move key. */
  dropMoveCache(): void;
  changeFontSize(delta: number): void;
  quit(): void;
  showInfo(message: string, autoClearMs?: number): void;
  isWindowPickerOpen: boolean;
  selectedWindow: WindowInfo | null;
  settings: Settings | null;
  workflowState: WorkflowState;
  generatedSolution: GeneratedSolution | null;
  extractionFailed: boolean;
}

export type HotkeyPayload = { action: string; state?: string } | string;

export interface HotkeyDispatcher {
  handle(payload: HotkeyPayload): void;
  /** Cancels every pending and running repeat. */
  stop(): void;
}

interface Repeat {
  start?: ReturnType<typeof setTimeout>;
  interval?: ReturnType<typeof setInterval>;
}

export function createHotkeyDispatcher(
  bridge: () => ActionBridge,
  // Monotonic: a wall clock stepped back would debounce every press until it caught up.
  now: () => number = () => performance.now(),
): HotkeyDispatcher {
  const repeats = new Map<string, Repeat>();
  let lastAccepted = Number.NEGATIVE_INFINITY;

  const cancelRepeat = (action: string): boolean => {
    const r = repeats.get(action);
    if (!r) return false;
    if (r.start !== undefined) clearTimeout(r.start);
    if (r.interval !== undefined) clearInterval(r.interval);
    repeats.delete(action);
    return r.interval !== undefined;
  };

  const step = (action: RepeatableAction, n: number) => {
    const b = bridge();
    switch (action) {
      case "moveWindowLeft":
        return b.moveWindow("left", moveDistance(n));
      case "moveWindowRight":
        return b.moveWindow("right", moveDistance(n));
      case "moveWindowUp":
        return b.moveWindow("up", moveDistance(n));
      case "moveWindowDown":
        return b.moveWindow("down", moveDistance(n));
      case "scrollUp":
      case "scrollDown":
        if (b.isWindowPickerOpen) return b.windowPickerNavigate(action === "scrollUp" ? -1 : 1);
        return b.scrollSolution(action === "scrollUp" ? "up" : "down", scrollDistance(n));
      case "scrollLeft":
        return b.scrollSolution("left", scrollDistance(n));
      case "scrollRight":
        return b.scrollSolution("right", scrollDistance(n));
    }
  };

  const pressRepeatable = (action: RepeatableAction) => {
    cancelRepeat(action);
    console.log("Hotkey pressed:", action);
    const slow = bridge().isWindowPickerOpen && (action === "scrollUp" || action === "scrollDown");
    step(action, 0);
    const r: Repeat = {};
    repeats.set(action, r);
    r.start = setTimeout(() => {
      r.start = undefined;
      let n = 1;
      r.interval = setInterval(() => step(action, n++), slow ? PICKER_REPEAT_INTERVAL_MS : REPEAT_INTERVAL_MS);
    }, REPEAT_DELAY_MS);
  };

  const releaseRepeatable = (action: RepeatableAction) => {
    if (cancelRepeat(action)) console.log("Hotkey released:", action);
    if (action.startsWith("moveWindow")) bridge().dropMoveCache();
  };

  const run = (action: string) => {
    const b = bridge();
    const solution = b.workflowState === "Solution" ? b.generatedSolution : null;
    const coding = isCodingSolution(solution);
    const design = isSystemDesignSolution(solution);
    switch (action) {
      case "captureFull":
        return coding ? b.debugFromScreen() : design ? b.enhanceFromScreen() : b.captureScreenAndGenerate();
      case "captureWindow":
        if (b.isWindowPickerOpen) return b.windowPickerConfirm();
        if (!b.selectedWindow) return b.openWindowPicker();
        return coding ? b.debugSelectedWindow() : design ? b.enhanceSelectedWindow() : b.solveSelectedWindow();
      case "captureClipboard":
        return coding ? b.debugFromClipboard() : design ? b.enhanceFromClipboard() : b.captureClipboardAndGenerate();
      case "modeToggle":
        if (b.extractionFailed) return b.showInfo("Mode toggle disabled — reset first");
        if (b.workflowState === "Capture") return b.toggleMode();
        return b.showInfo("Mode toggle only available on home screen");
      case "debug":
        return coding ? b.debugFromScreen() : b.showInfo("Debug requires a coding solution first");
      case "enhance":
        return design ? b.enhanceFromScreen() : b.showInfo("Enhance requires a design solution first");
      case "reset":
        return b.resetSession();
      case "privacyToggle":
        return b.togglePrivacyOverlay();
      case "diagramOrientationToggle":
        return b.toggleDiagramOrientation();
      case "info":
        return b.toggleInfoPanel();
      case "fontUp":
        return b.changeFontSize(1);
      case "fontDown":
        return b.changeFontSize(-1);
      case "transparencyUp":
      case "transparencyDown": {
        const level = b.settings?.ui.currentTransparency ?? 0;
        return b.setTransparency(action === "transparencyUp" ? Math.min(9, level + 1) : Math.max(0, level - 1));
      }
      case "quit":
        return b.quit();
      default:
        console.warn("Unknown hotkey action:", action);
        return b.showInfo(`Unknown action: ${action}`);
    }
  };

  return {
    handle(payload) {
      let action: string;
      let edge: string;
      if (typeof payload === "string") {
        // A bare name is a press; a held key always comes with its edge.
        if (isRepeatable(payload)) return;
        action = payload;
        edge = "pressed";
      } else if (payload && typeof payload === "object" && typeof payload.action === "string") {
        action = payload.action;
        edge = payload.state ?? "pressed";
      } else {
        return;
      }

      if (isRepeatable(action)) {
        if (edge === "pressed") pressRepeatable(action);
        else if (edge === "released") releaseRepeatable(action);
        return;
      }
      if (edge !== "pressed") return;
      const t = now();
      if (t - lastAccepted < DEBOUNCE_MS) {
        console.log("Hotkey debounced:", action);
        return;
      }
      lastAccepted = t;
      console.log("Hotkey triggered:", action);
      if (action !== "captureWindow" && bridge().isWindowPickerOpen) bridge().closeWindowPicker();
      run(action);
    },
    stop() {
      for (const action of [...repeats.keys()]) cancelRepeat(action);
    },
  };
}
