import { describe, expect, it } from "vitest";
import { backendNote } from "./backendNote";

describe("backendNote", () => {
  it.each([
    [false, "xwayland", "Using XWayland (recommended)", false],
    [true, "xwayland", "Will use native Wayland on restart", true],
    [false, "x11", "Using X11 (recommended)", false],
    [true, "x11", "Will use native Wayland on restart", true],
    // No X display at start: on Wayland although X11 mode is chosen.
    [false, "wayland", "Using native Wayland: X11 mode needs XWayland", true],
    [true, "wayland", "Using native Wayland", true],
  ])("switch %s, back end %s: %s", (nativeWayland, backend, text, warning) => {
    expect(backendNote(nativeWayland, backend)).toEqual({ text, warning });
  });
});
