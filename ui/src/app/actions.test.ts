// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../../test/unit/fakeInvoke";
import type { Settings } from "../shell/types/settings";
import * as actions from "./actions";
import { createAppContext, type AppContext, type MoveCache } from "../model/context";
import { modeTheme, rootFontSize } from "../model/page";

vi.mock("../shell/bridge", async () => (await import("../../test/unit/fakeInvoke")).fake.bridgeModule());

const base = {
  hotkeys: {},
  ui: { mode: "coding", codingTheme: "GitHubDark", designTheme: "Paper", fontScale: 1, currentTransparency: 3 },
  llm: { model: "gpt-5.4", diagramOrientation: "TB" },
  privacy: {},
} as unknown as Settings;

let ctx: AppContext;
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
  fake.reset();
  fake.on("persist_settings", () => null);
  ctx = createAppContext({ settings: base });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("moving the window", () => {
  const g: MoveCache = { x: 1000, y: 100, width: 800, height: 600, monitorX: 0, monitorY: 0, monitorW: 1920, monitorH: 1040 };
  it.each([
    ["right", 50, { x: 1050, y: 100 }],
    ["right", 180, { x: 1120, y: 100 }], // stops with its right edge on the work area's
    ["left", 1200, { x: 0, y: 100 }],
    ["up", 180, { x: 1000, y: 0 }],
    ["down", 400, { x: 1000, y: 440 }],
  ] as const)("%s by %d", (direction, step, expected) => {
    expect(actions.movedPosition(g, direction, step)).toEqual(expected);
  });

  it("moves on from the cached position while a key is held, and reads afresh after release", async () => {
    fake.on("plugin:window|scale_factor", () => 2);
    fake.on("plugin:window|outer_position", () => ({ x: 200, y: 100 }));
    fake.on("plugin:window|outer_size", () => ({ width: 1600, height: 1200 }));
    fake.on("plugin:window|current_monitor", () => ({
      workArea: { position: { x: 0, y: 0 }, size: { width: 3840, height: 2160 } },
    }));
    fake.on("plugin:window|set_position", () => null);
    await actions.moveWindow(ctx, "right", 12);
    await actions.moveWindow(ctx, "right", 28);
    expect(fake.of("plugin:window|set_position").map((c) => c.args)).toEqual([
      { x: 112, y: 50, unit: "logical" },
      { x: 140, y: 50, unit: "logical" },
    ]);
    expect(fake.of("plugin:window|outer_position")).toHaveLength(1);
    ctx.moveCache = null;
    await actions.moveWindow(ctx, "left", 12);
    expect(fake.of("plugin:window|outer_position")).toHaveLength(2);
    expect(fake.of("plugin:window|set_position")[2].args).toEqual({ x: 88, y: 50, unit: "logical" });
  });
});

describe("display settings", () => {
  it.each([
    [1, 1, 1.1, "Font scale: 110%"],
    [1.5, 1, 1.5, "Font scale: 150%"],
    [0.7, -1, 0.7, "Font scale: 70%"],
    [0, 1, 1.1, "Font scale: 110%"],
  ])("font scale %d changed by %d becomes %d", async (from, delta, to, message) => {
    ctx.store.set({ settings: { ...base, ui: { ...base.ui, fontScale: from } } });
    await actions.changeFontSize(ctx, delta);
    expect(ctx.store.get().settings?.ui.fontScale).toBeCloseTo(to, 10);
    expect(ctx.store.get().statusMessage).toBe(message);
  });

  it("a font scale that cannot be saved is not taken into use", async () => {
    fake.on("persist_settings", () => {
      throw "disk full";
    });
    await actions.changeFontSize(ctx, 1);
    expect(ctx.store.get().settings).toBe(base);
  });

  it("transparency keeps the new level even when its save fails", async () => {
    fake.on("set_window_transparency", (a) => 1 - 0.1 * (a.transparency as number));
    fake.on("persist_settings", () => {
      throw "disk full";
    });
    const done = actions.setTransparency(ctx, 4);
    await vi.runAllTimersAsync();
    await done;
    expect(ctx.store.get().settings?.ui.currentTransparency).toBe(4);
  });

  it.each([
    ["TB", "LR"],
    ["LR", "TB"],
    ["diagonal", "TB"],
  ])("diagram orientation %s becomes %s", async (from, to) => {
    ctx.store.set({ settings: { ...base, llm: { ...base.llm, diagramOrientation: from } } });
    await actions.toggleDiagramOrientation(ctx);
    expect(ctx.store.get().settings?.llm.diagramOrientation).toBe(to);
    expect(ctx.store.get().statusMessage).toBe(`Diagram orientation: ${to}`);
  });

  it("the mode switches at once and stays switched when its save fails", () => {
    fake.on("persist_settings", () => {
      throw "disk full";
    });
    actions.toggleMode(ctx);
    expect(ctx.store.get().settings?.ui.mode).toBe("system-design");
    expect(ctx.store.get().statusMessage).toBe("Switched to System Design mode");
  });

  it.each([
    [{ mode: "coding", codingTheme: "Dracula" }, "Dracula", null],
    [{ mode: "system-design", designTheme: "Nord" }, "Nord", null],
    [{ mode: "coding", codingTheme: "Neon" }, "GitHubDark", "Neon"],
    [{ mode: "system-design", designTheme: "Neon" }, "Paper", "Neon"],
  ])("the page theme of %j is %s", (ui, theme, invalid) => {
    expect(modeTheme({ ...base, ui: { ...base.ui, ...ui } } as Settings)).toEqual({ theme, invalid });
  });

  it.each([
    [1, ""],
    [1.2, "120%"],
    [0.7, "70%"],
  ])("font scale %d sets the root font size %j", (scale, size) => {
    expect(rootFontSize(scale)).toBe(size);
  });
});

describe("window picker", () => {
  it("keeps the highlight inside the filtered list", () => {
    ctx.store.set({ filteredWindowCount: 3, selectedIndex: 1 });
    actions.windowPickerNavigate(ctx, 5);
    expect(ctx.store.get().selectedIndex).toBe(2);
    actions.windowPickerNavigate(ctx, -9);
    expect(ctx.store.get().selectedIndex).toBe(0);
    ctx.store.set({ filteredWindowCount: 0, selectedIndex: 2 });
    actions.windowPickerNavigate(ctx, 1);
    expect(ctx.store.get().selectedIndex).toBe(0);
  });

  it("names the chosen window, cutting a long title at 30 characters", () => {
    const w = { id: 1, title: "a".repeat(31), app_name: "code", x: 0, y: 0, width: 500, height: 500 };
    actions.chooseWindow(ctx, w);
    expect(ctx.store.get()).toMatchObject({ selectedWindow: w, isWindowPickerOpen: false, statusMessage: `Selected: code - ${"a".repeat(30)}...` });
    vi.advanceTimersByTime(3000);
    expect(ctx.store.get().statusMessage).toBe("");
  });

  it("reports an empty list as an error", async () => {
    fake.on("list_windows", () => []);
    await actions.openWindowPicker(ctx);
    expect(ctx.store.get()).toMatchObject({ isWindowPickerOpen: false, statusMessage: "Error listing windows: No windows available to capture" });
  });
});
