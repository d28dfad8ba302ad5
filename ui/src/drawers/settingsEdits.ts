// Edits of the settings drawer's working copy. Each returns a new record and
// says which theme previews the drawer starts: `previewApp` an app theme to
// show, `previewCode` a code theme (null ends that preview); absent means
// no preview call.
import type { Mode, Settings, UiSettings } from "../shell/types/settings";
import { APP_TO_CODE_THEME, type AppThemeKey } from "../themes";

export interface Edit {
  settings: Settings;
  previewApp?: string;
  previewCode?: string | null;
}

export function withUi(settings: Settings, patch: Partial<UiSettings>): Settings {
  return { ...settings, ui: { ...settings.ui, ...patch } };
}

export function withLlm(settings: Settings, patch: Partial<Settings["llm"]>): Settings {
  return { ...settings, llm: { ...settings.llm, ...patch } };
}

export function withPrivacy(settings: Settings, patch: Partial<Settings["privacy"]>): Settings {
  return { ...settings, privacy: { ...settings.privacy, ...patch } };
}

/** The code theme that "Match App" pairs with an app theme, if any. */
export function matchingCodeTheme(appTheme: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(APP_TO_CODE_THEME, appTheme)
    ? APP_TO_CODE_THEME[appTheme as AppThemeKey]
    : undefined;
}

/** The app theme a record shows in its own mode. */
export function themeOfMode(settings: Pick<UiSettings, "mode" | "codingTheme" | "designTheme">): string {
  return settings.mode === "coding" ? settings.codingTheme : settings.designTheme;
}

/** The coding or the system-design half of the appearance settings. */
export interface ThemeSlot {
  mode: Mode;
  appTheme: "codingTheme" | "designTheme";
  codeTheme: "codeTheme" | "designCodeTheme";
  match: "matchConsoleToAppTheme" | "matchDesignConsoleToAppTheme";
  /** Read where the code theme is absent. */
  codeFallback?: string;
}

export const CODING_SLOT: ThemeSlot = {
  mode: "coding",
  appTheme: "codingTheme",
  codeTheme: "codeTheme",
  match: "matchConsoleToAppTheme",
};

export const DESIGN_SLOT: ThemeSlot = {
  mode: "system-design",
  appTheme: "designTheme",
  codeTheme: "designCodeTheme",
  match: "matchDesignConsoleToAppTheme",
  codeFallback: "oneLight",
};

function codeThemeOf(ui: UiSettings, slot: ThemeSlot): string {
  return ui[slot.codeTheme] ?? slot.codeFallback ?? "";
}

/** What the console selector shows: the matched theme while matching finds one, else the stored one. */
export function shownCodeTheme(settings: Settings, slot: ThemeSlot): string {
  const ui = settings.ui;
  const matched = ui[slot.match] ? matchingCodeTheme(ui[slot.appTheme]) : undefined;
  return matched ?? codeThemeOf(ui, slot);
}

/** Picks an app theme; with matching on, the console theme follows it. Previews only in the slot's mode. */
export function chooseAppTheme(settings: Settings, slot: ThemeSlot, theme: string): Edit {
  const matching = !!settings.ui[slot.match];
  const matched = matchingCodeTheme(theme);
  const patch: Partial<UiSettings> = { [slot.appTheme]: theme };
  if (matching && matched) patch[slot.codeTheme] = matched;
  const edit: Edit = { settings: withUi(settings, patch) };
  if (settings.ui.mode === slot.mode) {
    edit.previewApp = theme;
    if (matching) edit.previewCode = matched ?? null;
  }
  return edit;
}

/** Turns "Match App" on or off; on, the console theme becomes the matched one (or stays when there is none). */
export function setMatchApp(settings: Settings, slot: ThemeSlot, on: boolean): Edit {
  const ui = settings.ui;
  const code = on ? (matchingCodeTheme(ui[slot.appTheme]) ?? codeThemeOf(ui, slot)) : ui[slot.codeTheme];
  const patch: Partial<UiSettings> = { [slot.match]: on };
  if (on) patch[slot.codeTheme] = code;
  const edit: Edit = { settings: withUi(settings, patch) };
  if (ui.mode === slot.mode) edit.previewCode = code ?? codeThemeOf(ui, slot);
  return edit;
}

/** Picks a console theme; previews it in the slot's mode. */
export function chooseCodeTheme(settings: Settings, slot: ThemeSlot, theme: string): Edit {
  const edit: Edit = { settings: withUi(settings, { [slot.codeTheme]: theme }) };
  if (settings.ui.mode === slot.mode) edit.previewCode = theme;
  return edit;
}

/** Switches the working copy's mode and previews that mode's app theme. */
export function switchMode(settings: Settings, mode: Mode): Edit {
  const next = withUi(settings, { mode });
  return { settings: next, previewApp: themeOfMode(next.ui) };
}

/**
 * "Reset to Defaults": the defaults, keeping the working copy's hotkeys and
 * mode (the defaults' where the copy has none). Previews the result's theme.
 */
export function resetToDefaults(defaults: Settings, working: Settings | null): Edit {
  const next: Settings = {
    ...defaults,
    hotkeys: working?.hotkeys ?? defaults.hotkeys,
    ui: { ...defaults.ui, mode: working?.ui?.mode ?? defaults.ui.mode },
  };
  return { settings: next, previewApp: themeOfMode(next.ui) };
}

/**
 * The record the native-Wayland confirmation saves at once: the saved
 * settings with the working copy's ui part, the flag set and the window
 * geometry left out.
 */
export function waylandChoice(saved: Settings, working: Settings, enable: boolean): Settings {
  const ui: UiSettings = { ...working.ui, useNativeWayland: enable };
  delete ui.windowX;
  delete ui.windowY;
  delete ui.windowWidth;
  delete ui.windowHeight;
  return { ...saved, ui };
}
