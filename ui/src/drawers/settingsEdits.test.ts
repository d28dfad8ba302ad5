import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../test/settings";
import {
  CODING_SLOT,
  DESIGN_SLOT,
  chooseAppTheme,
  chooseCodeTheme,
  resetToDefaults,
  setMatchApp,
  shownCodeTheme,
  switchMode,
  waylandChoice,
  withUi,
} from "./settingsEdits";
import { settingsFingerprint } from "./settingsFingerprint";

const base = defaultSettings();
const design = withUi(base, { mode: "system-design" });
const matching = withUi(base, { matchConsoleToAppTheme: true });

describe("theme edits", () => {
  it.each([
    // name, start, slot, theme, ui patch expected, previews expected
    ["coding theme in coding mode", base, CODING_SLOT, "Dracula", { codingTheme: "Dracula", codeTheme: "oneDark" }, { previewApp: "Dracula" }],
    ["coding theme in design mode: no preview", design, CODING_SLOT, "Dracula", { codingTheme: "Dracula" }, {}],
    ["coding theme with matching", matching, CODING_SLOT, "Dracula", { codingTheme: "Dracula", codeTheme: "dracula" }, { previewApp: "Dracula", previewCode: "dracula" }],
    ["design theme in design mode", design, DESIGN_SLOT, "Nord", { designTheme: "Nord", designCodeTheme: "oneLight" }, { previewApp: "Nord" }],
    ["design theme with matching", withUi(design, { matchDesignConsoleToAppTheme: true }), DESIGN_SLOT, "Nord", { designTheme: "Nord", designCodeTheme: "nightOwl" }, { previewApp: "Nord", previewCode: "nightOwl" }],
  ] as const)("%s", (_, start, slot, theme, ui, previews) => {
    const edit = chooseAppTheme(start, slot, theme);
    expect(edit.settings.ui).toMatchObject(ui);
    expect({ previewApp: edit.previewApp, previewCode: edit.previewCode }).toEqual({
      previewApp: undefined,
      previewCode: undefined,
      ...previews,
    });
  });

  it("an unknown app theme with matching on keeps the console theme and ends its preview", () => {
    const edit = chooseAppTheme(matching, CODING_SLOT, "NoSuchTheme");
    expect(edit.settings.ui.codeTheme).toBe("oneDark");
    expect(edit.previewCode).toBeNull();
  });

  it("choosing the current theme again previews it and stays clean", () => {
    const edit = chooseAppTheme(base, CODING_SLOT, base.ui.codingTheme);
    expect(edit.previewApp).toBe("GitHubDark");
    expect(settingsFingerprint(edit.settings)).toBe(settingsFingerprint(base));
  });

  it("Match App on takes the matched console theme; off keeps it", () => {
    const on = setMatchApp(withUi(base, { codingTheme: "MonokaiPro" }), CODING_SLOT, true);
    expect(on.settings.ui).toMatchObject({ matchConsoleToAppTheme: true, codeTheme: "monokai" });
    expect(on.previewCode).toBe("monokai");
    const off = setMatchApp(on.settings, CODING_SLOT, false);
    expect(off.settings.ui).toMatchObject({ matchConsoleToAppTheme: false, codeTheme: "monokai" });
    expect(off.previewCode).toBe("monokai");
    // design slot outside its mode: no preview; an absent design code theme reads "oneLight"
    const noCode = withUi(base, { designCodeTheme: undefined, designTheme: "NotATheme" });
    const designOn = setMatchApp(noCode, DESIGN_SLOT, true);
    expect(designOn.settings.ui.designCodeTheme).toBe("oneLight");
    expect(designOn.previewCode).toBeUndefined();
  });

  it("the console selector shows the matched theme while matching", () => {
    expect(shownCodeTheme(base, CODING_SLOT)).toBe("oneDark");
    expect(shownCodeTheme(withUi(matching, { codingTheme: "Nord" }), CODING_SLOT)).toBe("nightOwl");
    expect(shownCodeTheme(withUi(base, { designCodeTheme: undefined }), DESIGN_SLOT)).toBe("oneLight");
  });

  it("a console theme previews only in its mode", () => {
    expect(chooseCodeTheme(base, CODING_SLOT, "dracula")).toMatchObject({ previewCode: "dracula" });
    expect(chooseCodeTheme(base, DESIGN_SLOT, "dracula").previewCode).toBeUndefined();
    expect(chooseCodeTheme(base, DESIGN_SLOT, "dracula").settings.ui.designCodeTheme).toBe("dracula");
  });

  it("switching the mode previews the other mode's theme and leaves the copy clean", () => {
    const edit = switchMode(base, "system-design");
    expect(edit.settings.ui.mode).toBe("system-design");
    expect(edit.previewApp).toBe("Paper");
    expect(settingsFingerprint(edit.settings)).toBe(settingsFingerprint(base));
  });
});

describe("resetToDefaults", () => {
  it("keeps the hotkeys and the mode, takes everything else from the defaults", () => {
    const working = {
      ...withUi(base, { mode: "system-design", codingTheme: "Dracula", windowX: 40, windowWidth: 900, alwaysOnTop: false }),
      hotkeys: { ...base.hotkeys, quit: "Ctrl+Shift+Q" },
    };
    const edit = resetToDefaults(base, working);
    expect(edit.settings.hotkeys.quit).toBe("Ctrl+Shift+Q");
    expect(edit.settings.ui).toEqual({ ...base.ui, mode: "system-design" });
    expect(edit.settings.ui.windowX).toBeUndefined();
    expect(edit.previewApp).toBe("Paper");
  });

  it("takes the defaults' hotkeys and mode where the copy has none", () => {
    const edit = resetToDefaults(base, null);
    expect(edit.settings).toEqual(base);
    expect(edit.previewApp).toBe("GitHubDark");
  });

  it("with only hotkeys apart from the defaults, the result equals the copy", () => {
    const working = { ...base, hotkeys: { ...base.hotkeys, debug: "Ctrl+Shift+D" } };
    expect(settingsFingerprint(resetToDefaults(base, working).settings)).toBe(settingsFingerprint(working));
  });
});

it("the Wayland choice saves the saved settings with the copy's ui, the flag set and no geometry", () => {
  const saved = withUi(base, { windowX: 1, windowY: 2, windowWidth: 800, windowHeight: 600 });
  const working = withUi({ ...saved, llm: { ...saved.llm, model: "unsaved-edit" } }, { codingTheme: "Nord" });
  const result = waylandChoice(saved, working, true);
  expect(result.llm.model).toBe(base.llm.model);
  expect(result.ui.codingTheme).toBe("Nord");
  expect(result.ui.useNativeWayland).toBe(true);
  for (const key of ["windowX", "windowY", "windowWidth", "windowHeight"]) expect(result.ui).not.toHaveProperty(key);
  expect(saved.ui.windowX).toBe(1);
});
