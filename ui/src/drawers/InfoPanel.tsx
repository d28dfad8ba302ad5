// The "Quick Reference" drawer: the global hotkeys in four groups, each
// re-recordable, saved together; usage tips; a way to the settings.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { IS_LINUX, detectPlatform, getHiddenFeatureKeys } from "../platform/platform";
import { UpdateBanner } from "../platform/UpdateBanner";
import { VersionBadge } from "../platform/VersionBadge";
import { getDefaultSettings } from "../shell/commands/settings";
import type { HotkeyAction, Hotkeys } from "../shell/types/settings";
import { HotkeyInput } from "./HotkeyInput";
import { HOTKEY_GROUPS, hotkeysDiffer } from "./hotkeyReference";
import { DrawerFooter, DrawerFrame, UnsavedDialog } from "./DrawerParts";
import "./drawers.css";

export interface InfoPanelProps {
  hotkeys: Hotkeys;
  isOpen: boolean;
  onClose: () => void;
  onOpenSettings?: () => void;
  onSaveHotkeys: (hotkeys: Hotkeys) => void;
  appVersion?: string | null;
  latestVersion?: string | null;
}

export function InfoPanel({
  hotkeys,
  isOpen,
  onClose,
  onOpenSettings,
  onSaveHotkeys,
  appVersion = null,
  latestVersion = null,
}: InfoPanelProps) {
  const [working, setWorking] = useState<Hotkeys>(hotkeys);
  const [dirty, setDirty] = useState(false);
  const [unsavedOpen, setUnsavedOpen] = useState(false);
  const panel = useRef<HTMLDivElement>(null);

  // Opening or a new saved map starts afresh.
  useLayoutEffect(() => {
    setWorking(hotkeys);
    setDirty(false);
  }, [isOpen, hotkeys]);

  useEffect(() => {
    if (isOpen) panel.current?.focus();
  }, [isOpen]);

  const edit = (action: HotkeyAction, accelerator: string) => {
    const next = { ...working, [action]: accelerator };
    setWorking(next);
    setDirty(hotkeysDiffer(next, hotkeys));
  };

  const save = () => {
    onSaveHotkeys(working);
    setDirty(false);
    setUnsavedOpen(false);
  };

  const discard = () => {
    setWorking(hotkeys);
    setDirty(false);
    setUnsavedOpen(false);
    onClose();
  };

  const requestClose = () => (dirty ? setUnsavedOpen(true) : discard());

  const resetToDefaults = async () => {
    try {
      const defaults = (await getDefaultSettings()).hotkeys;
      setWorking(defaults);
      setDirty(hotkeysDiffer(defaults, hotkeys));
    } catch (err) {
      console.error("Failed to get default hotkeys:", err);
    }
  };

  const hidden = getHiddenFeatureKeys();
  const platform = detectPlatform();

  return (
    <DrawerFrame
      isOpen={isOpen}
      title="Quick Reference"
      onRequestClose={requestClose}
      panelRef={panel}
      panelProps={{
        role: "dialog",
        "aria-modal": true,
        "aria-label": "Information",
        tabIndex: -1,
        onKeyDown: (e) => {
          if (e.key !== "Escape" || !isOpen) return;
          e.preventDefault();
          requestClose();
        },
      }}
    >
      <UpdateBanner appVersion={appVersion} latestVersion={latestVersion} />

      {HOTKEY_GROUPS.map((group) => (
        <section key={group.label} className="panel-section" aria-label={group.label}>
          <div className="panel-section-title">{group.label}</div>
          <div className="panel-box hotkey-box">
            {group.rows
              .filter((row) => !hidden.has(row.action))
              .map((row, index) => (
                <HotkeyInput
                  key={row.action}
                  label={row.label}
                  value={working[row.action] || row.fallback}
                  onChange={(accelerator) => edit(row.action, accelerator)}
                  index={index}
                  allHotkeys={working}
                  hotkeyKey={row.action}
                  recommended={row.recommended}
                />
              ))}
          </div>
        </section>
      ))}

      <section className="panel-section" aria-label="Tips">
        <div className="panel-section-title">Tips</div>
        <div className="panel-box">
          <ul className="hotkey-tips">
            <li>Click on a hotkey to edit it</li>
            <li>Drag the top header bar to reposition the window</li>
            <li>Hold scroll keys for continuous scrolling with acceleration</li>
            <li>
              Press <strong>Esc</strong> to close panels
            </li>
            {platform === "macos" && (
              <li>
                Hotkeys use the physical <strong>Control (⌃)</strong> key, not Command (⌘)
              </li>
            )}
            {IS_LINUX && (
              <li>
                <strong>Solve (Window)</strong> only sees windows on the current workspace — switch to the target
                workspace first
              </li>
            )}
          </ul>
        </div>
      </section>

      <DrawerFooter
        dirty={dirty}
        cleanCancelOpacity={0.7}
        onCancel={requestClose}
        onReset={resetToDefaults}
        saveLook="mode-primary"
        onSave={save}
      >
        {onOpenSettings && (
          <button
            type="button"
            className="panel-btn quiet"
            style={{ width: "100%" }}
            onClick={() => {
              onOpenSettings();
              onClose();
            }}
          >
            Open Settings
          </button>
        )}
      </DrawerFooter>
      <VersionBadge appVersion={appVersion} latestVersion={latestVersion} />

      {unsavedOpen && (
        <UnsavedDialog
          message="You have unsaved hotkey changes. Do you want to save them before closing?"
          onDiscard={discard}
          onStay={() => setUnsavedOpen(false)}
          onSave={save}
        />
      )}
    </DrawerFrame>
  );
}
