// The code theme the solution views use, and whether an app theme is light.
import type { UiSettings } from "../shell/types/settings";
import { APP_TO_CODE_THEME } from "../themes";

/** The settings as far as they are known (none before they are loaded). */
export type PartialSettings = { ui?: Partial<UiSettings> | null } | null | undefined;

export const LIGHT_APP_THEMES: ReadonlySet<string> = new Set([
  "SolarizedLight",
  "GruvboxLight",
  "GitHubLight",
  "OneLight",
  "NordLight",
  "MacOSLight",
  "FluentLight",
  "Paper",
  "QuietLight",
  "HighContrastLight",
]);

/** Every theme but the ten light ones counts as dark. */
export function isLightTheme(appTheme: string | null | undefined): boolean {
  return typeof appTheme === "string" && LIGHT_APP_THEMES.has(appTheme);
}

function pairedCodeTheme(appTheme: string): string | undefined {
  return Object.hasOwn(APP_TO_CODE_THEME, appTheme)
    ? APP_TO_CODE_THEME[appTheme as keyof typeof APP_TO_CODE_THEME]
    : undefined;
}

/**
 * The code theme of the current mode: a theme being previewed in the
 * settings wins; else the one paired with the app theme when the mode
 * matches its console to it; else the mode's own code theme.
 */
export function resolveCodeTheme(settings: PartialSettings, previewCodeTheme?: string | null): string {
  if (previewCodeTheme) return previewCodeTheme;
  const ui = settings?.ui ?? {};
  if ((ui.mode ?? "coding") === "coding") {
    if (ui.matchConsoleToAppTheme) return pairedCodeTheme(ui.codingTheme || "GitHubDark") ?? "oneDark";
    return ui.codeTheme || "oneDark";
  }
  if (ui.matchDesignConsoleToAppTheme) return pairedCodeTheme(ui.designTheme || "Paper") ?? "oneLight";
  return ui.designCodeTheme || "oneLight";
}

/** The app theme of the current mode. */
export function modeAppTheme(settings: PartialSettings): string {
  const ui = settings?.ui ?? {};
  return ((ui.mode ?? "coding") === "coding" ? ui.codingTheme : ui.designTheme) || "GitHubDark";
}
