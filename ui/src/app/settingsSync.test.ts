import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../../test/unit/fakeInvoke";
import type { Settings } from "../shell/types/settings";
import * as actions from "./actions";
import { createAppContext, type AppContext } from "../model/context";
import { recordToSave, withGeometry } from "../model/geometry";
import { migratedModelId, needsModelMigration } from "./modelIds";
import { applySettingsChange, loadSettings, persistWhole, scheduleGeometrySave } from "./settingsSync";

vi.mock("../shell/bridge", async () => (await import("../../test/unit/fakeInvoke")).fake.bridgeModule());

function settings(over: { ui?: Partial<Settings["ui"]>; llm?: Partial<Settings["llm"]>; hotkeys?: Partial<Settings["hotkeys"]> } = {}): Settings {
  return {
    hotkeys: { captureFull: "Ctrl+Alt+F", reset: "Ctrl+Alt+R", ...over.hotkeys } as Settings["hotkeys"],
    ui: {
      mode: "coding",
      codingTheme: "GitHubDark",
      designTheme: "Paper",
      fontScale: 1,
      alwaysOnTop: true,
      currentTransparency: 7,
      codeTheme: "oneDark",
      codeLanguage: "python",
      windowX: 100,
      windowY: 80,
      windowWidth: 800,
      windowHeight: 600,
      ...over.ui,
    },
    llm: { model: "gpt-5.4", diagramOrientation: "TB", ...over.llm },
    privacy: { overlayDefaultEnabled: false, windowsExcludeFromCapture: true },
    export: { enableRtfExport: false },
  };
}

const geometryOfCall = (i: number) => {
  const ui = (fake.of("persist_settings")[i].args.settings as Settings).ui;
  return [ui.windowX, ui.windowY, ui.windowWidth, ui.windowHeight];
};

let ctx: AppContext;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake.reset();
  fake.on("persist_settings", () => null);
  fake.on("save_window_geometry", () => null);
  fake.on("register_all_hotkeys", () => ["✓ reset: Ctrl+Alt+R"]);
  fake.on("get_hotkey_conflicts", () => []);
  fake.on("get_platform_capabilities", () => ({ displayServer: "x11" }));
  fake.on("get_screenshot_mode", () => false);
  fake.on("plugin:window|scale_factor", () => 2);
  fake.on("plugin:window|outer_position", () => ({ x: 640, y: 200 }));
  fake.on("plugin:window|outer_size", () => ({ width: 1700, height: 1301 }));
  ctx = createAppContext();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("model migration", () => {
  it.each([
    ["gpt-5.4", false],
    ["claude-haiku-4-5", false],
    ["gpt-4o", true],
    ["", true],
    [undefined, true],
  ])("%s needs migration: %s", (model, expected) => {
    expect(needsModelMigration(model)).toBe(expected);
  });

  it("takes the back end's replacement, or the fallback when there is none", () => {
    expect(migratedModelId("gpt-4.1-nano")).toBe("gpt-4.1-nano");
    expect(migratedModelId(null)).toBe("gpt-5.4");
    expect(migratedModelId("")).toBe("gpt-5.4");
  });

  it.each([
    ["a replacement", () => "claude-sonnet-4-5", 1, "claude-sonnet-4-5"],
    ["no replacement", () => null, 1, "gpt-5.4"],
    [
      "a failing look-up",
      () => {
        throw "catalogue unreadable";
      },
      1,
      "gpt-5.4",
    ],
  ])("at start-up, with %s, saves and uses the new id", async (_name, migrate, saves, model) => {
    fake.on("read_settings", () => settings({ llm: { model: "gpt-4o" } }));
    fake.on("migrate_model", migrate);
    await loadSettings(ctx);
    expect(fake.of("migrate_model")[0].args).toEqual({ modelId: "gpt-4o" });
    expect(fake.of("persist_settings")).toHaveLength(saves);
    expect((fake.of("persist_settings")[0].args.settings as Settings).llm.model).toBe(model);
    expect(ctx.store.get()).toMatchObject({ settingsLoaded: true, statusMessage: "Settings loaded successfully" });
    expect(ctx.store.get().settings?.llm.model).toBe(model);
  });

  it("falls back when the migrated save fails, and fails the load only when that fails too", async () => {
    fake.on("read_settings", () => settings({ llm: { model: "gpt-4o" } }));
    fake.on("migrate_model", () => "gpt-4.1-nano");
    let n = 0;
    fake.on("persist_settings", () => {
      if (n++ < 2) throw "disk full";
    });
    await loadSettings(ctx);
    expect(fake.of("persist_settings").map((c) => (c.args.settings as Settings).llm.model)).toEqual(["gpt-4.1-nano", "gpt-5.4"]);
    expect(ctx.store.get()).toMatchObject({ settings: null, settingsLoaded: true, statusMessage: "Error loading settings: disk full" });
  });
});

describe("loading", () => {
  it("reports a failed read and still ends the load", async () => {
    fake.on("read_settings", () => {
      throw "Failed to read settings: permission denied";
    });
    await loadSettings(ctx);
    expect(ctx.store.get()).toMatchObject({
      settings: null,
      settingsLoaded: true,
      statusMessage: "Error loading settings: Failed to read settings: permission denied",
    });
  });

  it("turns the overlay on when the settings ask for it", async () => {
    fake.on("read_settings", () => ({ ...settings(), privacy: { overlayDefaultEnabled: true } }));
    await loadSettings(ctx);
    expect(ctx.store.get().privacyActive).toBe(true);
    expect(fake.of("set_windows_anti_capture")).toEqual([]);
  });

  it("gives a record without stored geometry the window's place, in logical pixels", async () => {
    const stored = withGeometry(settings(), null);
    fake.on("read_settings", () => stored);
    await loadSettings(ctx);
    expect(ctx.store.get().settings?.ui).toMatchObject({ windowX: 320, windowY: 100, windowWidth: 850, windowHeight: 651 });
    expect(ctx.storedGeometry).toBeNull();
  });
});

describe("saving a change from the settings drawer", () => {
  beforeEach(() => ctx.store.set({ settings: settings() }));

  it("applies at once and saves once, 500 ms after the last change, with the later record", async () => {
    applySettingsChange(ctx, settings({ ui: { fontScale: 1.1 } }));
    vi.advanceTimersByTime(300);
    const later = settings({ ui: { fontScale: 1.2 } });
    applySettingsChange(ctx, later);
    expect(ctx.store.get().settings).toBe(later);
    await vi.advanceTimersByTimeAsync(499);
    expect(fake.of("persist_settings")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.of("persist_settings")).toHaveLength(1);
    expect((fake.of("persist_settings")[0].args.settings as Settings).ui.fontScale).toBe(1.2);
    expect(fake.of("register_all_hotkeys")).toHaveLength(0);
  });

  it("registers the hotkeys after the save when they changed, and shows the conflicts", async () => {
    fake.on("get_hotkey_conflicts", () => [{ hotkey: "Ctrl+Alt+X", action: "reset", timestamp: "t" }]);
    // The banner already on screen: its count starts at once.
    ctx.conflictBanner.drawn = true;
    applySettingsChange(ctx, settings({ hotkeys: { reset: "Ctrl+Alt+X" } }));
    await vi.advanceTimersByTimeAsync(500);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["persist_settings", "register_all_hotkeys", "get_hotkey_conflicts"]);
    expect(ctx.store.get()).toMatchObject({ conflictBannerVisible: true, conflictList: [{ action: "reset" }] });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(ctx.store.get().conflictBannerVisible).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx.store.get().conflictBannerVisible).toBe(false);
  });

  it("still registers changed hotkeys when a later change within the delay leaves them alone", async () => {
    applySettingsChange(ctx, settings({ hotkeys: { reset: "Ctrl+Alt+X" } }));
    applySettingsChange(ctx, settings({ hotkeys: { reset: "Ctrl+Alt+X" }, ui: { fontScale: 1.3 } }));
    await vi.advanceTimersByTimeAsync(500);
    expect(fake.of("persist_settings")).toHaveLength(1);
    expect(fake.of("register_all_hotkeys")).toHaveLength(1);
  });
});

describe("window geometry", () => {
  const loaded = settings(); // stored at start-up: 100, 80, 800 x 600

  beforeEach(() => {
    ctx.store.set({ settings: loaded });
    ctx.storedGeometry = { x: 100, y: 80, width: 800, height: 600 };
  });

  const moveTo = async (x: number, y: number, width: number, height: number) => {
    fake.on("plugin:window|scale_factor", () => 1);
    fake.on("plugin:window|outer_position", () => ({ x, y }));
    fake.on("plugin:window|outer_size", () => ({ width, height }));
    scheduleGeometrySave(ctx);
    scheduleGeometrySave(ctx); // a second notification restarts the delay
    await vi.advanceTimersByTimeAsync(500);
  };

  it("is saved once, 500 ms after the last move, in logical pixels", async () => {
    fake.on("plugin:window|scale_factor", () => 1.5);
    fake.on("plugin:window|outer_position", () => ({ x: 301, y: 150 }));
    fake.on("plugin:window|outer_size", () => ({ width: 1200, height: 901 }));
    scheduleGeometrySave(ctx);
    await vi.advanceTimersByTimeAsync(300);
    scheduleGeometrySave(ctx);
    await vi.advanceTimersByTimeAsync(499);
    expect(fake.of("save_window_geometry")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.of("save_window_geometry").map((c) => c.args)).toEqual([{ x: 201, y: 100, width: 800, height: 601 }]);
  });

  it("moved after start-up is not put back by later saves of the whole record", async () => {
    await moveTo(500, 300, 900, 700);
    applySettingsChange(ctx, settings({ ui: { fontScale: 1.1 } }));
    await vi.advanceTimersByTimeAsync(500);
    await actions.changeFontSize(ctx, 1);
    actions.toggleMode(ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect([0, 1, 2].map(geometryOfCall)).toEqual([
      [500, 300, 900, 700],
      [500, 300, 900, 700],
      [500, 300, 900, 700],
    ]);
    // The drawer's working copy is not touched: the settings in use keep their geometry.
    expect(ctx.store.get().settings?.ui.windowX).toBe(100);
  });

  it("outside the limits the back end keeps is not taken up", async () => {
    await moveTo(500, 300, 150, 700); // narrower than 200: ignored by the back end
    await actions.changeFontSize(ctx, 1);
    expect(geometryOfCall(0)).toEqual([100, 80, 800, 600]);
  });

  it("removed on purpose by the drawer stays removed", async () => {
    await moveTo(500, 300, 900, 700);
    // The native-Wayland confirmation: the record without the four values.
    const { windowX: _x, windowY: _y, windowWidth: _w, windowHeight: _h, ...ui } = loaded.ui;
    applySettingsChange(ctx, { ...loaded, ui: { ...ui, useNativeWayland: true } });
    await vi.advanceTimersByTimeAsync(500);
    expect(geometryOfCall(0)).toEqual([undefined, undefined, undefined, undefined]);
    // A later toggle keeps it removed.
    actions.toggleMode(ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect(geometryOfCall(1)).toEqual([null, null, null, null]);
    // Until the window moves again.
    await moveTo(10, 20, 700, 500);
    await actions.changeFontSize(ctx, -1);
    expect(geometryOfCall(2)).toEqual([10, 20, 700, 500]);
  });

  it("reset to the defaults in the drawer drops it, also when nothing was stored at start-up", async () => {
    ctx.storedGeometry = null;
    ctx.store.set({ settings: settings({ ui: { windowX: 3, windowY: 4, windowWidth: 500, windowHeight: 400 } }) }); // the window's place, filled in at load
    await moveTo(500, 300, 900, 700);
    const defaults = withGeometry(settings({ ui: { fontScale: 1 } }), null);
    applySettingsChange(ctx, defaults);
    await vi.advanceTimersByTimeAsync(500);
    expect(geometryOfCall(0)).toEqual([null, null, null, null]);
  });

  it("recordToSave leaves a record that changed the geometry as it is", () => {
    const stored = { x: 1, y: 2, width: 300, height: 400 };
    const next = withGeometry(loaded, null);
    expect(recordToSave(next, loaded, stored)).toBe(next);
    expect(recordToSave(settings({ ui: { fontScale: 2 } }), loaded, stored).ui).toMatchObject({ windowX: 1, windowWidth: 300 });
  });

  it("persistWhole with no geometry stored writes none", async () => {
    ctx.storedGeometry = null;
    await persistWhole(ctx, loaded);
    expect(geometryOfCall(0)).toEqual([null, null, null, null]);
  });
});
