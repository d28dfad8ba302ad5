// Start-up of the whole App against the fake back end: every command the App
// calls when it starts, answered with a signed-in account and default
// settings unless a test says otherwise.
//
//   const s = await openPage();
//   const settings = scriptAppStart(s.backend, { auth: SIGNED_OUT });
//   await s.gotoApp();
import type { ModelsResponse } from "../../src/shell/commands/models";
import type { PlatformCapabilities } from "../../src/shell/commands/platform";
import type { Settings } from "../../src/shell/types/settings";
import { defaultSettings } from "../settings";
import type { FakeBackend } from "./backend";

export { defaultSettings };

/** The default settings with the window geometry a user who moved the window once has stored. */
export function storedSettings(): Settings {
  const settings = defaultSettings();
  Object.assign(settings.ui, { windowX: 120, windowY: 80, windowWidth: 800, windowHeight: 600 });
  return settings;
}

/** What the back end tells of an X11 desktop. */
export const X11_CAPABILITIES: PlatformCapabilities = {
  supportsAlwaysOnTop: true,
  displayServer: "x11",
  desktop: "openbox",
  alwaysOnTopWorkaround: null,
  waylandAvailable: false,
  currentBackend: "x11",
};

/** A model catalogue of three models, as `get_models_config` answers it. */
export const MODELS_CONFIG: ModelsResponse = {
  models: [
    { id: "gpt-5.4", provider: "openai", display_name: "GPT-5.4", description: "Highest quality, fast streaming", tags: "🎯9 · 🚀7", icons: ["target", "code", "building"] },
    { id: "claude-opus-4-6", provider: "anthropic", display_name: "Claude Opus 4.6", description: "Deep reasoning", tags: "🎯9 · 🚀5", icons: ["target", "building"] },
    { id: "claude-haiku-4-5", provider: "anthropic", display_name: "Claude Haiku 4.5", description: "Fastest", tags: "🎯6 · 🚀9", icons: ["rocket"] },
  ],
  default_model: "gpt-5.4",
  valid_model_ids: ["gpt-5.4", "claude-opus-4-6", "claude-haiku-4-5"],
};

export const SIGNED_IN = { status: "authenticated", user_email: "ada@example.com", expires_at: "2099-01-01T00:00:00Z" };
export const SIGNED_OUT = { status: "unauthenticated", reason: "Not logged in" };

export interface AppStartOptions {
  settings?: unknown;
  auth?: unknown;
  latestVersion?: string;
  /** The callback URL the app was started with. */
  startLink?: string | null;
}

/** Scripts every start-up command; the commands stay answered for the whole test. */
export function scriptAppStart(backend: FakeBackend, options: AppStartOptions = {}): unknown {
  const settings = options.settings ?? storedSettings();
  backend
    .reply("get_platform_capabilities", X11_CAPABILITIES)
    .reply("get_screenshot_mode", false)
    .reply("read_settings", settings)
    .reply("persist_settings", null)
    .reply("save_window_geometry", null)
    .reply("apply_window_settings", [true, 0.3])
    .reply("get_api_key", null)
    .reply("get_claude_api_key", null)
    .reply("get_key_status", { openai: { source: "subscription" }, claude: { source: "none" } })
    .reply("check_latest_version", `${options.latestVersion ?? "1.3.3"}\n`)
    .reply("get_auth_state", options.auth ?? SIGNED_IN)
    .reply("consume_pending_deep_link", options.startLink ?? null)
    .reply("get_default_settings", defaultSettings())
    .reply("get_models_config", MODELS_CONFIG)
    .reply("register_all_hotkeys", [])
    .reply("get_hotkey_conflicts", [])
    .reply("bring_to_focus", null);
  return settings;
}
