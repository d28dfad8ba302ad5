// The display and window operations the hotkeys reach, and the operations
// the App hands to its drawers. Each takes the App's context; none needs React.
import { IS_LINUX } from "../platform/platform";
import { currentMonitor, getCurrentWindow } from "../shell/api";
import { listWindows, type WindowInfo } from "../shell/commands/capture";
import { registerAllHotkeys } from "../shell/commands/hotkeys";
import { quitApp, setWindowTransparency, setWindowsAntiCapture } from "../shell/commands/window";
import type { Hotkeys, Settings } from "../shell/types/settings";
import type { AppContext, MoveCache } from "../model/context";
import type { ScrollDirection } from "./hotkeyDispatcher";
import { applyBackgroundOpacity, fontScaleOf } from "../model/page";
import { persistWhole } from "./settingsSync";
import { showInfo } from "../model/status";
import { errorText } from "../shell/errors";

// A monitor assumed when the shell reports none.
const FALLBACK_MONITOR = { x: 0, y: 0, width: 3840, height: 2160 };

// ---------------------------------------------------------------- scrolling and moving

/** Scrolls the diagrams sideways or the solution up and down (at most 65% of its height per step). */
export function scrollSolution(ctx: AppContext, direction: ScrollDirection, step = 60): void {
  if (direction === "left" || direction === "right") {
    const dx = direction === "right" ? step : -step;
    for (const el of document.querySelectorAll<HTMLElement>(".scrollable-diagram")) el.scrollLeft += dx;
    return;
  }
  const container = ctx.solutionContainer;
  if (!container) return;
  const dy = Math.min(step, Math.round(0.65 * container.clientHeight));
  container.scrollTop += direction === "down" ? dy : -dy;
}

async function readMoveGeometry(): Promise<MoveCache> {
  const w = getCurrentWindow();
  const [scale, pos, size, monitor] = await Promise.all([
    w.scaleFactor(),
    w.outerPosition(),
    w.outerSize(),
    currentMonitor(),
  ]);
  const f = scale || 1;
  const area = monitor
    ? {
        x: monitor.workArea.position.x / f,
        y: monitor.workArea.position.y / f,
        width: monitor.workArea.size.width / f,
        height: monitor.workArea.size.height / f,
      }
    : FALLBACK_MONITOR;
  return {
    x: pos.x / f,
    y: pos.y / f,
    width: size.width / f,
    height: size.height / f,
    monitorX: area.x,
    monitorY: area.y,
    monitorW: area.width,
    monitorH: area.height,
  };
}

/** The position after a move of `step` logical pixels, kept inside the monitor's work area. */
export function movedPosition(g: MoveCache, direction: ScrollDirection, step: number): { x: number; y: number } {
  switch (direction) {
    case "left":
      return { x: Math.max(g.monitorX, g.x - step), y: g.y };
    case "right":
      return { x: Math.min(g.monitorX + g.monitorW - g.width, g.x + step), y: g.y };
    case "up":
      return { x: g.x, y: Math.max(g.monitorY, g.y - step) };
    case "down":
      return { x: g.x, y: Math.min(g.monitorY + g.monitorH - g.height, g.y + step) };
  }
}

/**
 * Moves the window. A held key moves on from the position last requested
 * (cached until the key is released) instead of reading the window again.
 */
export async function moveWindow(ctx: AppContext, direction: ScrollDirection, step: number): Promise<void> {
  let g = ctx.moveCache;
  if (!g) {
    try {
      g = await readMoveGeometry();
    } catch (e) {
      console.error("Error reading window position:", e);
      return;
    }
  }
  const { x, y } = movedPosition(g, direction, step);
  ctx.moveCache = { ...g, x, y };
  try {
    await getCurrentWindow().setPosition(x, y, "logical");
  } catch (e) {
    console.error("Error moving window:", e);
  }
}

// ---------------------------------------------------------------- display settings

/** Font scale 70% to 150% in steps of 10%, saved before it is taken into use. */
export async function changeFontSize(ctx: AppContext, delta: number): Promise<void> {
  const settings = ctx.store.get().settings;
  if (!settings) return;
  const scale = Math.max(0.7, Math.min(1.5, fontScaleOf(settings) + delta * 0.1));
  const next = { ...settings, ui: { ...settings.ui, fontScale: scale } };
  try {
    await persistWhole(ctx, next);
  } catch (e) {
    console.error("Failed to save font scale:", e);
    return;
  }
  ctx.store.set({ settings: next });
  showInfo(ctx, `Font scale: ${Math.round(scale * 100)}%`);
}

export async function setTransparency(ctx: AppContext, level: number): Promise<void> {
  const settings = ctx.store.get().settings;
  if (!settings) return;
  let opacity: number;
  try {
    opacity = await setWindowTransparency(level);
  } catch (e) {
    console.error("Error setting transparency:", e);
    return;
  }
  const current = ctx.store.get().settings ?? settings;
  const next = { ...current, ui: { ...current.ui, currentTransparency: level } };
  ctx.store.set({ settings: next });
  persistWhole(ctx, next).catch((e) => console.error("Failed to persist transparency:", e));
  await applyBackgroundOpacity(opacity, IS_LINUX);
}

export async function toggleDiagramOrientation(ctx: AppContext): Promise<void> {
  const settings = ctx.store.get().settings;
  if (!settings) return;
  const orientation = settings.llm.diagramOrientation === "TB" ? "LR" : "TB";
  const next = { ...settings, llm: { ...settings.llm, diagramOrientation: orientation } };
  try {
    await persistWhole(ctx, next);
    ctx.store.set({ settings: next });
    showInfo(ctx, `Diagram orientation: ${orientation}`);
  } catch (e) {
    showInfo(ctx, `Error toggling diagram orientation: ${errorText(e)}`, 3000);
  }
}

export function toggleMode(ctx: AppContext): void {
  const settings = ctx.store.get().settings;
  if (!settings) return;
  const mode = settings.ui.mode === "coding" ? "system-design" : "coding";
  const next: Settings = { ...settings, ui: { ...settings.ui, mode } };
  ctx.store.set({ settings: next });
  persistWhole(ctx, next).catch((e) => console.error("Error persisting mode:", e));
  showInfo(ctx, `Switched to ${mode === "coding" ? "Coding" : "System Design"} mode`);
}

export async function togglePrivacyOverlay(ctx: AppContext): Promise<void> {
  const { privacyActive, isWindows } = ctx.store.get();
  const enabled = !privacyActive;
  const word = enabled ? "enabled" : "disabled";
  if (!isWindows) {
    ctx.store.set({ privacyActive: enabled });
    showInfo(ctx, `Privacy mode ${word}`);
    return;
  }
  try {
    await setWindowsAntiCapture(enabled);
    ctx.store.set({ privacyActive: enabled });
    const settings = ctx.store.get().settings;
    if (settings) {
      const next = { ...settings, privacy: { ...settings.privacy, windowsExcludeFromCapture: enabled } };
      ctx.store.set({ settings: next });
      await persistWhole(ctx, next);
    }
    showInfo(ctx, `Privacy mode ${word} (anti-capture)`);
  } catch (e) {
    console.error("Failed to toggle privacy mode:", e);
    showInfo(ctx, `Failed to toggle privacy mode: ${errorText(e)}`);
  }
}

export function quit(): void {
  quitApp().catch((e) => console.error("Failed to quit app:", e));
}

// ---------------------------------------------------------------- window picker

export async function openWindowPicker(ctx: AppContext): Promise<void> {
  try {
    const windows = await listWindows();
    if (windows.length === 0) throw "No windows available to capture";
    ctx.store.set({ windows, selectedIndex: 0, filteredWindowCount: windows.length, isWindowPickerOpen: true });
  } catch (e) {
    ctx.store.set({ statusMessage: `Error listing windows: ${errorText(e)}` });
  }
}

export function closeWindowPicker(ctx: AppContext): void {
  ctx.store.set({ isWindowPickerOpen: false });
}

export function windowPickerNavigate(ctx: AppContext, delta: number): void {
  ctx.store.set((s) => ({
    selectedIndex: s.filteredWindowCount === 0 ? 0 : Math.max(0, Math.min(s.filteredWindowCount - 1, s.selectedIndex + delta)),
  }));
}

export function windowPickerConfirm(ctx: AppContext): void {
  ctx.store.set((s) => ({ confirmTrigger: s.confirmTrigger + 1 }));
}

/** The picker's choice: remembered for the next window capture, which it does not start. */
export function chooseWindow(ctx: AppContext, window: WindowInfo): void {
  ctx.store.set({ selectedWindow: window, isWindowPickerOpen: false });
  const title = window.title.length > 30 ? `${window.title.slice(0, 30)}...` : window.title;
  showInfo(ctx, `Selected: ${window.app_name} - ${title}`, 3000);
}

// ---------------------------------------------------------------- drawer operations

/** The InfoPanel's save: store the hotkeys, then register them. */
export async function saveHotkeys(ctx: AppContext, hotkeys: Hotkeys): Promise<void> {
  const settings = ctx.store.get().settings;
  if (!settings) return;
  const next = { ...settings, hotkeys };
  try {
    await persistWhole(ctx, next);
    ctx.store.set({ settings: next });
    await registerAllHotkeys();
    showInfo(ctx, "Hotkeys saved successfully");
  } catch (e) {
    console.error("Failed to save hotkeys:", e);
    showInfo(ctx, `Error saving hotkeys: ${errorText(e)}`);
  }
}
