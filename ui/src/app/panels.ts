// What the App hands to its drawers: the settings drawer and the hotkey
// reference. The drawers themselves live in panels/.
import type { ComponentType } from "react";
import type { KeyProvider, KeyStatusResponse } from "../shell/commands/keys";
import type { Hotkeys, Mode, Settings } from "../shell/types/settings";

export interface SettingsPanelProps extends KeyOperations {
  isOpen: boolean;
  /** Closes the drawer; the App also clears the status text and both theme previews. */
  onClose: () => void;
  settings: Settings | null;
  /** Applies a whole edited record at once and saves it 500 ms after the last change. */
  onSettingsChange: (settings: Settings) => void;
  /** A theme key previews it; null ends the preview. */
  onPreviewCodeTheme: (theme: string | null) => void;
  onPreviewAppTheme: (theme: string | null) => void;
  onResetUIDefaults: () => void;
  /** The account's e-mail while signed in (or in the grace period). */
  userEmail: string | null;
  onLogout: () => void;
  appVersion: string | null;
  latestVersion: string | null;
  // The user's own API keys (the mask when one is known) and where each provider's key comes from.
  savedApiKey: string | null;
  savedClaudeApiKey: string | null;
  keyStatus: KeyStatusResponse | null;
  isValidatingOpenAI: boolean;
  isValidatingClaude: boolean;
}

/** The key rows' operations, held by the App beside the key state (Settings drawer properties). */
export interface KeyOperations {
  onSaveApiKey: (key: string) => void;
  onDeleteApiKey: () => void;
  onSaveClaudeApiKey: (key: string) => void;
  onDeleteClaudeApiKey: () => void;
  onRemoveBYOKKey: (provider: KeyProvider) => void;
}

export interface InfoPanelProps {
  hotkeys: Hotkeys;
  mode: Mode;
  isOpen: boolean;
  onClose: () => void;
  onOpenSettings: () => void;
  onSaveHotkeys: (hotkeys: Hotkeys) => void;
  appVersion: string | null;
  latestVersion: string | null;
}

/** The drawers the main view holds; a test can hand in its own. */
export interface AppDrawers {
  SettingsPanel?: ComponentType<SettingsPanelProps>;
  InfoPanel?: ComponentType<InfoPanelProps>;
}

export const APP_DRAWERS: AppDrawers = {};
