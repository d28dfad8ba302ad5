// What the App does once when it is first mounted: platform facts, settings,
// keys, versions, the stored window settings, and the listeners it keeps for
// the page's lifetime. The reveal of the window waits for the first three
// loads (see `revealWindow`).
import { IS_LINUX } from "../platform/platform";
import { getCurrentWindow, getVersion } from "../shell/api";
import { listen } from "../shell/bridge";
import { listenerSet } from "../shell/listeners";
import { AUTH_STATE_CHANGED_EVENT } from "../shell/commands/auth";
import { getHotkeyConflicts, type HotkeyConflict } from "../shell/commands/hotkeys";
import { checkLatestVersion } from "../shell/commands/platform";
import { applyWindowSettings } from "../shell/commands/settings";
import type { AppContext } from "../model/context";
import { createHotkeyDispatcher, type ActionBridge, type HotkeyPayload } from "./hotkeyDispatcher";
import { appKeyOperations, reloadKeyStatus } from "./apiKeyHost";
import { applyBackgroundOpacity, startupTheme } from "../model/page";
import { CONFLICT_BANNER_EVENT_TIMER, showConflictBanner } from "./conflictBanner";
import { loadSettings, scheduleGeometrySave } from "./settingsSync";

export const REVEAL_FALLBACK_MS = 3000;

export const HOTKEY_TRIGGERED_EVENT = "hotkey-triggered";
export const HOTKEY_RESULTS_EVENT = "hotkey-registration-results";
export const HOTKEY_CONFLICTS_EVENT = "hotkey-conflicts";

async function applyStoredWindowSettings(ctx: AppContext): Promise<void> {
  try {
    const [, opacity] = await applyWindowSettings();
    // The page is still transparent: the reveal need not wait for the repaint.
    void applyBackgroundOpacity(opacity, IS_LINUX);
    console.debug("Window settings applied");
  } catch (e) {
    console.error("Error applying window settings:", e);
  } finally {
    ctx.store.set({ windowSettingsApplied: true });
  }
}

async function loadVersions(ctx: AppContext): Promise<void> {
  const [running, latest] = await Promise.allSettled([getVersion(), checkLatestVersion()]);
  if (!ctx.mounted) return;
  ctx.store.set({
    appVersion: running.status === "fulfilled" ? running.value : null,
    latestVersion: latest.status === "fulfilled" && typeof latest.value === "string" ? latest.value.trim() : null,
  });
}

/** Starts everything; the returned function removes the listeners and stops the dispatcher. */
export function startApp(ctx: AppContext, bridge: ActionBridge): () => void {
  const root = document.documentElement;
  if (!root.hasAttribute("data-theme")) {
    root.setAttribute("data-theme", startupTheme(!!window.matchMedia?.("(prefers-color-scheme: light)").matches));
  }
  if (IS_LINUX) root.style.setProperty("--bg-opacity", "1.0");

  void loadSettings(ctx);
  const keys = appKeyOperations(ctx);
  void keys.loadOpenAIKeyPresence();
  void keys.loadClaudeKeyPresence();
  void keys.loadKeyStatus();
  void loadVersions(ctx);
  void applyStoredWindowSettings(ctx);

  const listeners = listenerSet();
  const keep = listeners.add;

  const w = getCurrentWindow();
  keep(w.onMoved(() => scheduleGeometrySave(ctx)));
  keep(w.onResized(() => scheduleGeometrySave(ctx)));

  const dispatcher = createHotkeyDispatcher(() => bridge);
  keep(listen<HotkeyPayload>(HOTKEY_TRIGGERED_EVENT, (e) => dispatcher.handle(e.payload)));
  keep(
    listen<string[]>(HOTKEY_RESULTS_EVENT, (e) => {
      console.groupCollapsed("[Hotkey Registration Results]");
      for (const line of Array.isArray(e.payload) ? e.payload : []) console.log(line);
      console.groupEnd();
    }),
  );
  const conflicts = listen<HotkeyConflict[]>(HOTKEY_CONFLICTS_EVENT, (e) =>
    showConflictBanner(ctx, Array.isArray(e.payload) ? e.payload : [], CONFLICT_BANNER_EVENT_TIMER),
  );
  keep(conflicts);
  // The start-up registration may have reported before the page listened.
  void conflicts.then(() => showStartupConflicts(ctx), () => {});
  keep(listen(AUTH_STATE_CHANGED_EVENT, () => void reloadKeyStatus(ctx)));

  return () => {
    dispatcher.stop();
    listeners.removeAll();
  };
}

/** The conflicts the back end holds, as its report at start-up would have shown them. */
async function showStartupConflicts(ctx: AppContext): Promise<void> {
  try {
    const list = await getHotkeyConflicts();
    if (Array.isArray(list) && list.length > 0) showConflictBanner(ctx, list, CONFLICT_BANNER_EVENT_TIMER);
  } catch (e) {
    console.error("Failed to read hotkey conflicts:", e);
  }
}

/** Shows the window and makes the page opaque, once. */
export function revealWindow(ctx: AppContext): void {
  if (ctx.revealed) return;
  ctx.revealed = true;
  getCurrentWindow()
    .show()
    .catch((e) => console.error("Failed to show window:", e));
  document.documentElement.style.opacity = "1";
  for (const run of ctx.afterReveal.splice(0)) run();
}
