// The status line and the error dialog, as every operation reports to them.
import type { AppContext } from "./context";
import type { StatusKind } from "./state";

const AUTO_CLEAR = "status-auto-clear";

function show(ctx: AppContext, message: string, kind: StatusKind, autoClearMs: number): void {
  ctx.timers.clear(AUTO_CLEAR);
  ctx.store.set({ statusMessage: message, statusKind: kind });
  if (autoClearMs > 0) ctx.timers.set(AUTO_CLEAR, autoClearMs, () => ctx.store.set({ statusMessage: "" }));
}

/** An info message, cleared after `autoClearMs` when above 0. */
export function showInfo(ctx: AppContext, message: string, autoClearMs = 0): void {
  show(ctx, message, "info", autoClearMs);
}

export function showWarning(ctx: AppContext, message: string, autoClearMs = 0): void {
  show(ctx, message, "warning", autoClearMs);
}

/** An error message; it stays until replaced. */
export function showStatusError(ctx: AppContext, message: string): void {
  show(ctx, message, "error", 0);
}

/** Opens the error dialog; the status line is cleared. */
export function showErrorToast(ctx: AppContext, message: string, resolution?: string): void {
  ctx.timers.clear(AUTO_CLEAR);
  ctx.store.set({ statusMessage: "", errorToast: resolution === undefined ? { message } : { message, resolution } });
}

/** Only the text: the kind stays, and so does a pending auto-clear. */
export function setStatusText(ctx: AppContext, message: string): void {
  ctx.store.set({ statusMessage: message });
}
