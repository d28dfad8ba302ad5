// Window commands of the back end (the shell's own window operations are in ../api).
import { invoke } from "../bridge";

/** Sets the main window's always-on-top state. */
export function setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
  return invoke("set_always_on_top", { alwaysOnTop });
}

/** The opacity 1 − 0.1 × level for a transparency level 0 to 9; the window itself is unchanged. */
export function setWindowTransparency(transparency: number): Promise<number> {
  return invoke("set_window_transparency", { transparency });
}

/** Hides the window from screen capture where the platform can (a no-op on Linux). */
export function setWindowsAntiCapture(enabled: boolean): Promise<void> {
  return invoke("set_windows_anti_capture", { enabled });
}

/** Raises and focuses the main window. */
export function bringToFocus(): Promise<void> {
  return invoke("bring_to_focus");
}

/** Ends the application. */
export function quitApp(): Promise<void> {
  return invoke("quit_app");
}
