// "Advanced": the native-Wayland switch (saved at once after a confirmation)
// and the privacy default of the platform.
import { useState } from "react";
import type { PlatformCapabilities } from "../../shell/commands/platform";
import { WarningIcon } from "../../widgets/icons";
import { InfoTip } from "../DrawerParts";
import { withPrivacy } from "../settingsEdits";
import { backendNote } from "./backendNote";
import { Dot, Section, type SectionProps } from "./fields";

type WaylandChoice = "enable" | "disable";

export function AdvancedSection({
  working,
  edit,
  tips,
  toggleTip,
  capabilities,
  privacyHotkey,
  onWaylandChoice,
}: Pick<SectionProps, "working" | "edit" | "tips" | "toggleTip"> & {
  capabilities: PlatformCapabilities | null;
  /** The saved privacy hotkey, for the overlay's note. */
  privacyHotkey: string;
  /** Saves the copy's appearance with the native-Wayland flag at once. */
  onWaylandChoice: (enable: boolean) => void;
}) {
  const ui = working.ui;
  const [pendingWayland, setPendingWayland] = useState<WaylandChoice | null>(null);
  const overlayVariant = capabilities !== null && capabilities.displayServer !== "win32";
  const note = backendNote(!!ui.useNativeWayland, capabilities?.currentBackend ?? "unknown");

  const confirmWayland = () => {
    if (pendingWayland) onWaylandChoice(pendingWayland === "enable");
    setPendingWayland(null);
  };

  return (
    <Section title="Advanced">
      {capabilities?.waylandAvailable && (
        <div>
          <label className="panel-check">
            <input
              type="checkbox"
              checked={!!ui.useNativeWayland}
              onChange={(e) => setPendingWayland(e.target.checked ? "enable" : "disable")}
            />
            <WarningIcon color="var(--theme-warning)" />
            Use native Wayland window backend
            <InfoTip title="More info" open={tips.wayland} onToggle={() => toggleTip("wayland")} align="right">
              <span className="panel-tooltip-title">Native Wayland Backend</span>
              Enables crisp fractional scaling (125%, 150%) but limits always-on-top, hotkeys, and window position
              restore.
              <br />⚠️ Restart required to take effect.
            </InfoTip>
          </label>
          <div className="panel-note" style={{ marginTop: "0.286rem" }}>
            {note.warning ? (
              <span style={{ color: "var(--theme-warning)" }}>⚠️ {note.text}</span>
            ) : (
              <span style={{ color: "var(--theme-success)" }}>✓ {note.text}</span>
            )}
          </div>
          {pendingWayland && (
            <WaylandConfirm choice={pendingWayland} onCancel={() => setPendingWayland(null)} onConfirm={confirmWayland} />
          )}
        </div>
      )}
      {overlayVariant ? (
        <label className="panel-check">
          <input
            type="checkbox"
            checked={!!working.privacy.overlayDefaultEnabled}
            onChange={(e) => edit(withPrivacy(working, { overlayDefaultEnabled: e.target.checked }))}
          />
          Start with privacy overlay enabled
          <InfoTip title="More info" open={tips.privacy} onToggle={() => toggleTip("privacy")} align="right">
            <span className="panel-tooltip-title">Privacy Overlay</span>
            Shows a black screen to hide content. This is <em>partial</em> protection—some capture tools may still see
            underneath.
            <br />
            <Dot color="var(--theme-warning)" /> Yellow shield = Partial protection
            <br />
            <Dot color="var(--theme-danger)" /> Red shield = Privacy OFF
            <br />
            Hotkey: <code>{privacyHotkey}</code>
          </InfoTip>
        </label>
      ) : (
        <label className="panel-check">
          <input
            type="checkbox"
            checked={!!working.privacy.windowsExcludeFromCapture}
            onChange={(e) => edit(withPrivacy(working, { windowsExcludeFromCapture: e.target.checked }))}
          />
          Start with anti-capture enabled
          <InfoTip title="More info" open={tips.privacy} onToggle={() => toggleTip("privacy")} align="right">
            <span className="panel-tooltip-title">Native Anti-Capture</span>
            When enabled, Windows hides this window from screen recordings, screenshots, and video calls. You see your
            content normally while capture tools see a black rectangle.
            <br />
            Toggle with the shield icon or the hotkey. Disable if you need to screen-share the app.
            <br />
            <Dot color="var(--theme-success)" /> Green shield = Protected
            <br />
            <Dot color="var(--theme-danger)" /> Red shield = Privacy OFF
          </InfoTip>
        </label>
      )}
    </Section>
  );
}

const WAYLAND_LISTS = {
  enable: {
    title: "Enable Native Wayland?",
    pros: ["Crisp fractional scaling (125%, 150%)"],
    cons: ["Always-on-top may not work", "Window position not restored", "Some hotkeys may be limited", "Brief startup flash"],
    confirm: "Enable Wayland",
  },
  disable: {
    title: "Switch to X11 Mode?",
    pros: ["Always-on-top works", "Window position restored", "All hotkeys work reliably", "No startup flash"],
    cons: ["Fractional scaling (125%, 150%) may be blurry"],
    confirm: "Use X11",
  },
} as const;

function WaylandConfirm({ choice, onCancel, onConfirm }: { choice: WaylandChoice; onCancel: () => void; onConfirm: () => void }) {
  const texts = WAYLAND_LISTS[choice];
  return (
    <div className="panel-confirm" role="group" aria-label={texts.title} style={{ marginTop: "0.571rem" }}>
      <h4>{texts.title}</h4>
      <div>Pros:</div>
      <ul>
        {texts.pros.map((p) => (
          <li key={p}>{p}</li>
        ))}
      </ul>
      <div>Cons:</div>
      <ul>
        {texts.cons.map((c) => (
          <li key={c}>{c}</li>
        ))}
      </ul>
      <p style={{ marginBottom: "0.571rem" }}>Restart required for this change to take effect.</p>
      <div className="panel-footer-row">
        <button type="button" className="panel-btn quiet" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="panel-btn primary" onClick={onConfirm}>
          {texts.confirm}
        </button>
      </div>
    </div>
  );
}
