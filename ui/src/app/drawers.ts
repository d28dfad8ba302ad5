// The drawers the main view holds; a test can hand in its own.
import type { ComponentType } from "react";
import { InfoPanel, type InfoPanelProps } from "../drawers/InfoPanel";
import { SettingsPanel, type SettingsPanelProps } from "../drawers/SettingsPanel";

export type { InfoPanelProps, SettingsPanelProps };

export interface AppDrawers {
  SettingsPanel?: ComponentType<SettingsPanelProps>;
  InfoPanel?: ComponentType<InfoPanelProps>;
}

export const APP_DRAWERS: AppDrawers = { SettingsPanel, InfoPanel };
