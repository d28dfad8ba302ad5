// What does not fully work on which desktop platform, read from the web
// view's user agent (which does not change while the page runs).

export type Platform = "windows" | "linux" | "macos";

export interface PlatformLimitation {
  /** Hotkey actions of the feature. */
  featureKeys: string[];
  label: string;
  reason: string;
  platforms: Platform[];
  /** Hide the feature's hotkeys where it is limited. */
  hideFromUI: boolean;
}

export const PLATFORM_LIMITATIONS: readonly PlatformLimitation[] = [
  {
    featureKeys: [],
    label: "Privacy Mode",
    reason: "Overlay only — does not prevent all capture methods",
    platforms: ["linux", "macos"],
    hideFromUI: false,
  },
  {
    featureKeys: ["transparencyUp", "transparencyDown"],
    label: "Window Transparency",
    reason: "Disabled on Linux (WebKitGTK repaint bug)",
    platforms: ["linux"],
    hideFromUI: true,
  },
  {
    featureKeys: [],
    label: "Solve (Window)",
    reason: "Only lists windows on the current workspace — switch workspaces before capturing",
    platforms: ["linux"],
    hideFromUI: false,
  },
];

/** What the support notice lists where nothing is limited. */
export const PLATFORM_FULL_SUPPORT_FEATURES: readonly { label: string; description: string }[] = [
  { label: "Window Transparency", description: "Full support" },
  { label: "Privacy Mode", description: "OS-level anti-capture." },
];

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

/** The platform named in a user-agent text (this page's by default). */
export function detectPlatform(ua: string = userAgent()): Platform {
  const text = ua.toLowerCase();
  if (text.includes("windows")) return "windows";
  if (text.includes("linux")) return "linux";
  return "macos";
}

const CURRENT_PLATFORM = detectPlatform();

export const IS_LINUX = CURRENT_PLATFORM === "linux";

/** The limitation rows that apply to the platform, in table order. */
export function getPlatformLimitations(platform: Platform = CURRENT_PLATFORM): PlatformLimitation[] {
  return PLATFORM_LIMITATIONS.filter((row) => row.platforms.includes(platform));
}

/** The hotkey actions whose rows the hotkey reference hides on the platform. */
export function getHiddenFeatureKeys(platform: Platform = CURRENT_PLATFORM): Set<string> {
  return new Set(getPlatformLimitations(platform).flatMap((row) => (row.hideFromUI ? row.featureKeys : [])));
}

export function getPlatformSupportLevel(platform: Platform = CURRENT_PLATFORM): "full" | "partial" {
  return getPlatformLimitations(platform).length > 0 ? "partial" : "full";
}
