// The hotkey-conflict banner's showing and hiding. It hides 10 s after the
// latest report, counted from when the user can see it: on a loaded machine
// the window may be shown many seconds after the start-up report, and a
// count begun at the report would hide the banner before it was ever drawn.
import type { AppContext } from "../model/context";
import { frames } from "../model/page";
import type { HotkeyConflict } from "../shell/commands/hotkeys";

export const CONFLICT_BANNER_MS = 10_000;

/** The hide timers: one for the reported conflicts, one for a re-registration's. */
export const CONFLICT_BANNER_EVENT_TIMER = "conflict-banner-event";
export const CONFLICT_BANNER_REGISTER_TIMER = "conflict-banner-register";

function armHide(ctx: AppContext, timer: string): void {
  ctx.timers.set(timer, CONFLICT_BANNER_MS, () => {
    ctx.conflictBanner.pending.clear();
    ctx.store.set({ conflictBannerVisible: false });
  });
}

/** Shows the banner for `list`; `timer` hides it 10 s after the user can see it. */
export function showConflictBanner(ctx: AppContext, list: HotkeyConflict[], timer: string): void {
  if (!ctx.mounted) return;
  ctx.store.set({ conflictList: list, conflictBannerVisible: true });
  if (ctx.conflictBanner.drawn) armHide(ctx, timer);
  else ctx.conflictBanner.pending.add(timer);
}

/** Hidden by the user (its Fix button): nothing is left to count. */
export function dismissConflictBanner(ctx: AppContext): void {
  ctx.conflictBanner.pending.clear();
  ctx.store.set({ conflictBannerVisible: false });
}

/** Resolves once the window is shown and the page has drawn a frame in it. */
async function onScreen(ctx: AppContext): Promise<void> {
  if (!ctx.revealed) await new Promise<void>((resolve) => ctx.afterReveal.push(resolve));
  if (document.visibilityState === "hidden") {
    await new Promise<void>((resolve) => {
      const seen = () => {
        if (document.visibilityState === "hidden") return;
        document.removeEventListener("visibilitychange", seen);
        resolve();
      };
      document.addEventListener("visibilitychange", seen);
    });
  }
  // The first frame draws the banner, the second comes after it is painted.
  await frames(2);
}

/**
 * Called by the banner when it is put on the page: once the user can see
 * it, the hide timers asked for meanwhile start. The returned function is
 * for its removal.
 */
export function bannerMounted(ctx: AppContext): () => void {
  let live = true;
  void onScreen(ctx).then(() => {
    if (!live || !ctx.mounted) return;
    ctx.conflictBanner.drawn = true;
    for (const timer of ctx.conflictBanner.pending) armHide(ctx, timer);
    ctx.conflictBanner.pending.clear();
  });
  return () => {
    live = false;
    ctx.conflictBanner.drawn = false;
  };
}
