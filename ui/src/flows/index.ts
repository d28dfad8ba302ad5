// The solve, debug and enhance flows and demo mode, as the App's buttons and
// hotkeys call them. Each is built from the App's context (app/context.ts):
// it reads and writes the App's state through `ctx.store`, reports through
// the status helpers (app/status.ts), takes the job over with `takeOverJob`
// and checks `isCancelled` / `ctx.resetting` (app/session.ts), and finds the
// solution view's scroll container in `ctx.solutionContainer`. These stand in
// until the flows exist, and only say so.
import type { AppContext } from "../app/context";
import { showInfo } from "../app/status";

export interface FlowOperations {
  captureScreenAndGenerate(): void;
  captureClipboardAndGenerate(): void;
  solveSelectedWindow(): void;
  debugFromScreen(): void;
  debugFromClipboard(): void;
  debugSelectedWindow(): void;
  enhanceFromScreen(): void;
  enhanceFromClipboard(): void;
  enhanceSelectedWindow(): void;
  /** The header's demo button, after it has set `demoActive`. */
  startDemo(): void;
}

export function createFlows(ctx: AppContext): FlowOperations {
  const notYet = (name: string) => () => {
    console.warn(`${name}: not available in this build`);
    showInfo(ctx, "Solving is not available yet", 3000);
  };
  return {
    captureScreenAndGenerate: notYet("captureScreenAndGenerate"),
    captureClipboardAndGenerate: notYet("captureClipboardAndGenerate"),
    solveSelectedWindow: notYet("solveSelectedWindow"),
    debugFromScreen: notYet("debugFromScreen"),
    debugFromClipboard: notYet("debugFromClipboard"),
    debugSelectedWindow: notYet("debugSelectedWindow"),
    enhanceFromScreen: notYet("enhanceFromScreen"),
    enhanceFromClipboard: notYet("enhanceFromClipboard"),
    enhanceSelectedWindow: notYet("enhanceSelectedWindow"),
    startDemo: notYet("startDemo"),
  };
}
