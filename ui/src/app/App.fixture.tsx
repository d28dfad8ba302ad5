// The whole App for browser tests, with a stand-in settings drawer whose
// buttons hand edited records to the App as the real drawer's save does.
import type { Settings } from "../shell/types/settings";
import { App } from "./App";
import type { SettingsPanelProps } from "./drawers";

function TestDrawer({ settings, onSettingsChange, isOpen }: SettingsPanelProps) {
  if (!settings) return null;
  const save = (change: (s: Settings) => Settings) => () => onSettingsChange(change(settings));
  return (
    <div data-testid="test-drawer" data-open={isOpen ? "yes" : "no"} style={{ position: "fixed", top: 40, left: 4, zIndex: 5 }}>
      <button type="button" onClick={save((s) => ({ ...s, ui: { ...s.ui, fontScale: s.ui.fontScale + 0.1 } }))}>
        larger font
      </button>
      <button type="button" onClick={save((s) => ({ ...s, hotkeys: { ...s.hotkeys, reset: "Ctrl+Alt+Y" } }))}>
        reset key
      </button>
      <button
        type="button"
        onClick={save((s) => {
          const { windowX: _x, windowY: _y, windowWidth: _w, windowHeight: _h, ...ui } = s.ui;
          return { ...s, ui: { ...ui, useNativeWayland: true } };
        })}
      >
        native wayland
      </button>
    </div>
  );
}

export function AppWithTestDrawer() {
  return <App drawers={{ SettingsPanel: TestDrawer }} />;
}
