// The settings as the page shows them: theme, mode and font scale on the
// document element, and the translucent background.
import { APP_THEMES } from "../themes";
import type { Settings } from "../shell/types/settings";

export const DEFAULT_CODING_THEME = "GitHubDark";
export const DEFAULT_DESIGN_THEME = "Paper";

const THEME_KEYS: ReadonlySet<string> = new Set(APP_THEMES.map((t) => t.value));

/** The start-up theme before any settings: Paper for a light desktop, else GitHub Dark. */
export function startupTheme(prefersLight: boolean): string {
  return prefersLight ? DEFAULT_DESIGN_THEME : DEFAULT_CODING_THEME;
}

/** The app theme of the settings' mode; `invalid` names a stored value that is no app theme. */
export function modeTheme(settings: Settings): { theme: string; invalid: string | null } {
  const coding = settings.ui.mode !== "system-design";
  const stored = coding ? settings.ui.codingTheme : settings.ui.designTheme;
  if (THEME_KEYS.has(stored)) return { theme: stored, invalid: null };
  return { theme: coding ? DEFAULT_CODING_THEME : DEFAULT_DESIGN_THEME, invalid: String(stored) };
}

/** `ui.fontScale`, 1 when absent or 0. */
export function fontScaleOf(settings: Settings | null): number {
  return settings?.ui.fontScale || 1;
}

/** The root font size for a scale: unset at exactly 1, else a percentage. */
export function rootFontSize(scale: number): string {
  return scale === 1 ? "" : `${scale * 100}%`;
}

export function applyTheme(settings: Settings, root: HTMLElement = document.documentElement): void {
  const { theme, invalid } = modeTheme(settings);
  if (invalid !== null) console.warn(`Invalid theme: ${invalid}, falling back to default`);
  root.setAttribute("data-theme", theme);
}

export function applyMode(settings: Settings | null, root: HTMLElement = document.documentElement): void {
  root.setAttribute("data-mode", settings?.ui.mode ?? "coding");
}

export function applyFontScale(settings: Settings | null, root: HTMLElement = document.documentElement): void {
  const scale = fontScaleOf(settings);
  root.style.setProperty("--font-scale", String(scale));
  root.style.fontSize = rootFontSize(scale);
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** The longest `afterPaint` waits for a frame: a hidden window draws none. */
export const PAINT_WAIT_MS = 100;

/** Waits until the next display frame is painted, or PAINT_WAIT_MS when none comes. */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const painted = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      // The frame's callbacks run before it is painted; a task after them runs after.
      setTimeout(resolve, 0);
    };
    const timer = setTimeout(painted, PAINT_WAIT_MS);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(painted);
  });
}

/** Waits for `n` display frames. */
export async function frames(n: number): Promise<void> {
  for (let i = 0; i < n; i++) await nextFrame();
}

/**
 * Writes the background opacity (always 1 on Linux, where the window cannot
 * be translucent) and nudges the web view into repainting the background.
 */
export async function applyBackgroundOpacity(value: number, linux: boolean): Promise<void> {
  const root = document.documentElement;
  root.style.setProperty("--bg-opacity", linux ? "1" : String(value));
  const current = getComputedStyle(root).getPropertyValue("--bg-force-refresh").trim() || "1";
  root.style.setProperty("--bg-force-refresh", current === "1" ? "0.999" : "1");
  void root.offsetHeight;
  await frames(2);
}
