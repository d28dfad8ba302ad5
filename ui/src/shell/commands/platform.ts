// What the desktop session offers: display server, desktop, Wayland.
import { invoke } from "../bridge";

export interface PlatformCapabilities {
  supportsAlwaysOnTop: boolean;
  /** "x11", "xwayland", "wayland", "unknown" ("win32" on Windows). */
  displayServer: string;
  desktop: string;
  alwaysOnTopWorkaround: string | null;
  waylandAvailable: boolean;
  /** "wayland", "xwayland", "x11" or "unknown". */
  currentBackend: string;
}

export function getPlatformCapabilities(): Promise<PlatformCapabilities> {
  return invoke("get_platform_capabilities");
}

/** True when the back end runs in screenshot mode (privacy UI without capture blocking). */
export function getScreenshotMode(): Promise<boolean> {
  return invoke("get_screenshot_mode");
}

/** The newest published version as the service answers it (not yet trimmed). */
export function checkLatestVersion(): Promise<string> {
  return invoke("check_latest_version");
}
