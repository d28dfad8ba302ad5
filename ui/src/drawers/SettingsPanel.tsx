// The settings drawer: edits a working copy of the whole settings record,
// previews theme choices at once and hands the copy to the App on save.
// Always-on-top, the native-Wayland switch and the API keys act at once.
import { useCallback, useState } from "react";
import { UpdateBanner } from "../platform/UpdateBanner";
import { VersionBadge } from "../platform/VersionBadge";
import { getDefaultSettings } from "../shell/commands/settings";
import type { Settings } from "../shell/types/settings";
import { DrawerFooter, DrawerFrame, UnsavedDialog } from "./DrawerParts";
import { resetToDefaults, themeOfMode, waylandChoice, type Edit } from "./settingsEdits";
import { AccountSection } from "./settingsSections/AccountSection";
import { AdvancedSection } from "./settingsSections/AdvancedSection";
import { AiSection, type ApiKeyProps } from "./settingsSections/AiSection";
import { AppearanceSection } from "./settingsSections/AppearanceSection";
import type { SectionProps } from "./settingsSections/fields";
import { SolutionSection } from "./settingsSections/SolutionSection";
import { NO_TIPS, toggledTips, type Tip } from "./settingsSections/tips";
import { useSettingsFacts } from "./useSettingsFacts";
import { useSettingsWorkingCopy } from "./useSettingsWorkingCopy";
import "./drawers.css";

export interface SettingsPanelProps extends ApiKeyProps {
  isOpen: boolean;
  onClose: () => void;
  settings: Settings | null;
  onSettingsChange: (settings: Settings) => void;
  onPreviewCodeTheme: (theme: string | null) => void;
  onPreviewAppTheme: (theme: string | null) => void;
  userEmail?: string | null;
  onLogout?: () => void;
  appVersion?: string | null;
  latestVersion?: string | null;
}

export function SettingsPanel(props: SettingsPanelProps) {
  const { isOpen, onClose, settings, onSettingsChange, onPreviewCodeTheme, onPreviewAppTheme, userEmail, onLogout } = props;
  const appVersion = props.appVersion ?? null;
  const latestVersion = props.latestVersion ?? null;

  const copy = useSettingsWorkingCopy(settings, isOpen);
  const { capabilities, models } = useSettingsFacts();
  const [unsavedOpen, setUnsavedOpen] = useState(false);
  const [tips, setTips] = useState(NO_TIPS);

  const closeTips = () => setTips(NO_TIPS);
  const toggleTip = (tip: Tip) => setTips((t) => toggledTips(t, tip));

  const previewAppTheme = useCallback(
    (theme: string) => {
      document.documentElement.setAttribute("data-theme", theme);
      onPreviewAppTheme(theme);
    },
    [onPreviewAppTheme],
  );

  const apply = (edit: Edit) => {
    copy.edit(edit.settings);
    if (edit.previewApp !== undefined) previewAppTheme(edit.previewApp);
    if (edit.previewCode !== undefined) onPreviewCodeTheme(edit.previewCode);
  };

  const endPreviews = () => {
    onPreviewCodeTheme(null);
    onPreviewAppTheme(null);
  };

  const save = () => {
    if (!copy.working) return;
    endPreviews();
    onSettingsChange(copy.working);
    copy.saved();
    closeTips();
    setUnsavedOpen(false);
    onClose();
  };

  const discard = () => {
    if (copy.snapshot) previewAppTheme(themeOfMode(copy.snapshot));
    endPreviews();
    copy.discarded();
    setUnsavedOpen(false);
    closeTips();
    onClose();
  };

  const requestClose = () => (copy.dirty ? setUnsavedOpen(true) : discard());

  const resetAll = async () => {
    const working = copy.working;
    let d: Settings | null = null;
    try {
      d = await getDefaultSettings();
    } catch (err) {
      console.error("Failed to get default settings:", err);
    }
    if (!d) return;
    const edit = resetToDefaults(d, working);
    copy.reset(edit.settings);
    previewAppTheme(edit.previewApp!);
  };

  const working = copy.working;
  if (!working) return null;
  const section: SectionProps = { working, defaults: copy.defaults, edit: copy.edit, apply, tips, toggleTip };

  return (
    <DrawerFrame
      isOpen={isOpen}
      title="Settings"
      onRequestClose={requestClose}
      panelProps={{ role: "dialog", "aria-label": "Settings", onClick: closeTips }}
    >
      <UpdateBanner appVersion={appVersion} latestVersion={latestVersion} />
      {userEmail && <AccountSection {...section} userEmail={userEmail} onLogout={onLogout} />}
      <AiSection {...section} models={settings ? models : null} keys={props} />
      <SolutionSection {...section} />
      <AppearanceSection {...section} capabilities={capabilities} />
      <AdvancedSection
        {...section}
        capabilities={capabilities}
        privacyHotkey={settings?.hotkeys.privacyToggle || "Ctrl+Alt+P"}
        onWaylandChoice={(enable) => settings && onSettingsChange(waylandChoice(settings, working, enable))}
      />
      <DrawerFooter
        dirty={copy.dirty}
        cleanCancelOpacity={0.45}
        onCancel={requestClose}
        onReset={resetAll}
        resetDisabled={copy.atDefaults}
        saveLook="primary"
        onSave={save}
      />
      <VersionBadge appVersion={appVersion} latestVersion={latestVersion} />

      {unsavedOpen && (
        <UnsavedDialog
          message="You have unsaved changes. Do you want to save them before closing?"
          onDiscard={discard}
          onStay={() => setUnsavedOpen(false)}
          onSave={save}
        />
      )}
    </DrawerFrame>
  );
}
