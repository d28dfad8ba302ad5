// The App's side of the key operations: the key state lives in the App's
// store, and the operations report to its status line and error dialog.
import { keyOperations, loadKeyStatus, type KeyHost } from "../drawers/apiKeyOperations";
import type { AppContext } from "../model/context";
import { showErrorToast, showInfo } from "../model/status";

export function keyHost(ctx: AppContext): KeyHost {
  const set = (patch: Parameters<AppContext["store"]["set"]>[0]) => ctx.mounted && ctx.store.set(patch);
  return {
    setSavedApiKey: (savedApiKey) => set({ savedApiKey }),
    setSavedClaudeApiKey: (savedClaudeApiKey) => set({ savedClaudeApiKey }),
    setKeyStatus: (keyStatus) => set({ keyStatus }),
    setValidatingOpenAI: (isValidatingOpenAI) => set({ isValidatingOpenAI }),
    setValidatingClaude: (isValidatingClaude) => set({ isValidatingClaude }),
    showInfo: (message) => showInfo(ctx, message),
    showErrorToast: (message, resolution) => showErrorToast(ctx, message, resolution),
  };
}

export type AppKeyOperations = ReturnType<typeof keyOperations>;

export function appKeyOperations(ctx: AppContext): AppKeyOperations {
  return keyOperations(keyHost(ctx));
}

/** After a sign-in, session refresh or sign-out the key sources may have changed. */
export function reloadKeyStatus(ctx: AppContext): Promise<void> {
  ctx.store.set({ keyStatus: null });
  return loadKeyStatus(keyHost(ctx));
}
