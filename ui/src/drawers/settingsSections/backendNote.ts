// The line under the native-Wayland switch: the window back end in use, or
// the one the next start will use.

export interface BackendNote {
  text: string;
  /** Drawn in the warning colour with a warning sign, else as a success. */
  warning: boolean;
}

/**
 * `nativeWayland`: the working copy's switch; `currentBackend`: what the
 * back end reports now. Without an X display the app runs on Wayland
 * whatever the switch says, and the line says so.
 */
export function backendNote(nativeWayland: boolean, currentBackend: string): BackendNote {
  if (currentBackend === "wayland") {
    return { text: nativeWayland ? "Using native Wayland" : "Using native Wayland: X11 mode needs XWayland", warning: true };
  }
  if (nativeWayland) return { text: "Will use native Wayland on restart", warning: true };
  return { text: `Using ${currentBackend === "xwayland" ? "XWayland" : "X11"} (recommended)`, warning: false };
}
