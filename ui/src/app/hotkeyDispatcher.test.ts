import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WindowInfo } from "../shell/commands/capture";
import type { GeneratedSolution } from "../shell/types/solution";
import {
  createHotkeyDispatcher,
  moveDistance,
  scrollDistance,
  type ActionBridge,
  type HotkeyDispatcher,
} from "./hotkeyDispatcher";

const coding = { type: "coding" } as GeneratedSolution;
const design = { type: "system_design" } as GeneratedSolution;
const WINDOW: WindowInfo = { id: 7, title: "Two Sum - LeetCode", app_name: "firefox", x: 0, y: 0, width: 900, height: 700 };

type Calls = [string, ...unknown[]][];

function fakeBridge(calls: Calls, state: Partial<ActionBridge> = {}): ActionBridge {
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push([name, ...args]);
  const ops = [
    "toggleMode",
    "captureScreenAndGenerate",
    "captureClipboardAndGenerate",
    "solveSelectedWindow",
    "debugFromScreen",
    "debugFromClipboard",
    "debugSelectedWindow",
    "enhanceFromScreen",
    "enhanceFromClipboard",
    "enhanceSelectedWindow",
    "resetSession",
    "openWindowPicker",
    "windowPickerNavigate",
    "windowPickerConfirm",
    "togglePrivacyOverlay",
    "toggleDiagramOrientation",
    "toggleInfoPanel",
    "setTransparency",
    "scrollSolution",
    "moveWindow",
    "dropMoveCache",
    "changeFontSize",
    "quit",
    "showInfo",
  ];
  const bridge = Object.fromEntries(ops.map((o) => [o, record(o)])) as unknown as ActionBridge;
  bridge.closeWindowPicker = () => {
    calls.push(["closeWindowPicker"]);
    bridge.isWindowPickerOpen = false;
  };
  return Object.assign(bridge, {
    isWindowPickerOpen: false,
    selectedWindow: null,
    settings: null,
    workflowState: "Capture",
    generatedSolution: null,
    extractionFailed: false,
    ...state,
  });
}

let calls: Calls;
let bridge: ActionBridge;
let dispatcher: HotkeyDispatcher;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  calls = [];
  bridge = fakeBridge(calls);
  dispatcher = createHotkeyDispatcher(() => bridge, () => Date.now());
});

afterEach(() => {
  dispatcher.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const press = (action: string) => dispatcher.handle({ action, state: "pressed" });
const release = (action: string) => dispatcher.handle({ action, state: "released" });

describe("step distances", () => {
  it("grow with the step, the move capped at 180", () => {
    expect([0, 1, 2, 3, 4].map(scrollDistance)).toEqual([60, 133, 212, 295, 382]);
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20].map(moveDistance)).toEqual([12, 28, 45, 63, 83, 103, 124, 146, 168, 180, 180]);
  });
});

describe("held keys", () => {
  it("scroll at once, repeat from 400 ms every 50 ms with growing steps, and stop on release", () => {
    press("scrollDown");
    expect(calls).toEqual([["scrollSolution", "down", 60]]);
    vi.advanceTimersByTime(399);
    expect(calls).toHaveLength(1);
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(100);
    expect(calls).toEqual([
      ["scrollSolution", "down", 60],
      ["scrollSolution", "down", 133],
      ["scrollSolution", "down", 212],
      ["scrollSolution", "down", 295],
    ]);
    release("scrollDown");
    vi.advanceTimersByTime(1000);
    expect(calls).toHaveLength(4);
  });

  it("navigate the open window picker one row at a time, repeating every 200 ms", () => {
    bridge.isWindowPickerOpen = true;
    press("scrollUp");
    vi.advanceTimersByTime(350 + 200 * 3);
    expect(calls).toEqual([
      ["windowPickerNavigate", -1],
      ["windowPickerNavigate", -1],
      ["windowPickerNavigate", -1],
      ["windowPickerNavigate", -1],
    ]);
    // Checked at each step: once the picker is gone the key scrolls again (still at the picker's pace).
    bridge.isWindowPickerOpen = false;
    vi.advanceTimersByTime(200);
    expect(calls.at(-1)).toEqual(["scrollSolution", "up", 382]);
  });

  it("move the window and forget the cached position on release", () => {
    press("moveWindowRight");
    vi.advanceTimersByTime(450);
    release("moveWindowRight");
    expect(calls).toEqual([
      ["moveWindow", "right", 12],
      ["moveWindow", "right", 28],
      ["moveWindow", "right", 45],
      ["dropMoveCache"],
    ]);
  });

  it("are never debounced, and a press again restarts the repeat", () => {
    press("captureFull");
    vi.advanceTimersByTime(100);
    press("scrollLeft");
    vi.advanceTimersByTime(300);
    press("scrollLeft");
    vi.advanceTimersByTime(349);
    expect(calls).toEqual([["captureScreenAndGenerate"], ["scrollSolution", "left", 60], ["scrollSolution", "left", 60]]);
    vi.advanceTimersByTime(51);
    expect(calls.at(-1)).toEqual(["scrollSolution", "left", 133]);
  });

  it("ignore bare names, which carry no release", () => {
    dispatcher.handle("scrollDown");
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual([]);
  });
});

describe("other actions", () => {
  it("are debounced for 300 ms across actions and act on the press only", () => {
    press("info");
    vi.advanceTimersByTime(200);
    press("reset");
    release("reset");
    vi.advanceTimersByTime(100);
    press("reset");
    dispatcher.handle("fontUp"); // a bare name 10 ms later: debounced too
    expect(calls).toEqual([["toggleInfoPanel"], ["resetSession"]]);
    vi.advanceTimersByTime(300);
    dispatcher.handle("reset");
    expect(calls.at(-1)).toEqual(["resetSession"]);
  });

  it("are debounced by the monotonic clock: presses a minute apart all count while the wall clock steps back", () => {
    const own = createHotkeyDispatcher(() => bridge);
    for (let i = 0; i < 6; i++) {
      own.handle({ action: "fontUp", state: "pressed" });
      vi.setSystemTime(Date.now() - 60 * 60_000);
      vi.advanceTimersByTime(60_000);
    }
    expect(calls).toEqual(Array.from({ length: 6 }, () => ["changeFontSize", 1]));
    own.stop();
  });

  const cases: [string, Partial<ActionBridge>, Calls][] = [
    ["captureFull", {}, [["captureScreenAndGenerate"]]],
    ["captureFull", { workflowState: "Solution", generatedSolution: coding }, [["debugFromScreen"]]],
    ["captureFull", { workflowState: "Solution", generatedSolution: design }, [["enhanceFromScreen"]]],
    // A solution that is not on screen does not count.
    ["captureFull", { workflowState: "Processing", generatedSolution: coding }, [["captureScreenAndGenerate"]]],
    ["captureClipboard", {}, [["captureClipboardAndGenerate"]]],
    ["captureClipboard", { workflowState: "Solution", generatedSolution: coding }, [["debugFromClipboard"]]],
    ["captureClipboard", { workflowState: "Solution", generatedSolution: design }, [["enhanceFromClipboard"]]],
    ["captureWindow", {}, [["openWindowPicker"]]],
    ["captureWindow", { isWindowPickerOpen: true }, [["windowPickerConfirm"]]],
    ["captureWindow", { selectedWindow: WINDOW }, [["solveSelectedWindow"]]],
    ["captureWindow", { selectedWindow: WINDOW, workflowState: "Solution", generatedSolution: coding }, [["debugSelectedWindow"]]],
    ["captureWindow", { selectedWindow: WINDOW, workflowState: "Solution", generatedSolution: design }, [["enhanceSelectedWindow"]]],
    ["modeToggle", {}, [["toggleMode"]]],
    ["modeToggle", { extractionFailed: true }, [["showInfo", "Mode toggle disabled — reset first"]]],
    ["modeToggle", { workflowState: "Solution" }, [["showInfo", "Mode toggle only available on home screen"]]],
    ["debug", { workflowState: "Solution", generatedSolution: coding }, [["debugFromScreen"]]],
    ["debug", { workflowState: "Solution", generatedSolution: design }, [["showInfo", "Debug requires a coding solution first"]]],
    ["enhance", { workflowState: "Solution", generatedSolution: design }, [["enhanceFromScreen"]]],
    ["enhance", {}, [["showInfo", "Enhance requires a design solution first"]]],
    ["reset", {}, [["resetSession"]]],
    ["privacyToggle", {}, [["togglePrivacyOverlay"]]],
    ["diagramOrientationToggle", {}, [["toggleDiagramOrientation"]]],
    ["info", {}, [["toggleInfoPanel"]]],
    ["fontUp", {}, [["changeFontSize", 1]]],
    ["fontDown", {}, [["changeFontSize", -1]]],
    ["transparencyUp", {}, [["setTransparency", 1]]],
    ["transparencyUp", { settings: { ui: { currentTransparency: 9 } } as ActionBridge["settings"] }, [["setTransparency", 9]]],
    ["transparencyDown", { settings: { ui: { currentTransparency: 0 } } as ActionBridge["settings"] }, [["setTransparency", 0]]],
    ["transparencyDown", { settings: { ui: { currentTransparency: 5 } } as ActionBridge["settings"] }, [["setTransparency", 4]]],
    ["quit", {}, [["quit"]]],
    ["teleport", {}, [["showInfo", "Unknown action: teleport"]]],
    // Any accepted action but the window capture closes an open picker first.
    ["reset", { isWindowPickerOpen: true }, [["closeWindowPicker"], ["resetSession"]]],
    ["captureFull", { isWindowPickerOpen: true }, [["closeWindowPicker"], ["captureScreenAndGenerate"]]],
  ];
  it.each(cases)("%s with %j", (action, state, expected) => {
    Object.assign(bridge, state);
    press(action);
    expect(calls).toEqual(expected);
  });

  it("reach the window picker in three presses: open, choose, capture", () => {
    press("captureWindow");
    bridge.isWindowPickerOpen = true;
    vi.advanceTimersByTime(300);
    press("captureWindow");
    Object.assign(bridge, { isWindowPickerOpen: false, selectedWindow: WINDOW });
    vi.advanceTimersByTime(300);
    press("captureWindow");
    expect(calls).toEqual([["openWindowPicker"], ["windowPickerConfirm"], ["solveSelectedWindow"]]);
  });
});
