// The settings drawer: edits a working copy of the whole settings record,
// previews theme choices at once and hands the copy to the App on save.
// Always-on-top, the native-Wayland switch and the API keys act at once.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { UpdateBanner } from "../platform/UpdateBanner";
import { VersionBadge } from "../platform/VersionBadge";
import type { KeyProvider, KeyStatusResponse } from "../shell/commands/apiKeys";
import { getModelsConfig, type ModelsResponse } from "../shell/commands/models";
import { getPlatformCapabilities, type PlatformCapabilities } from "../shell/commands/platform";
import { getDefaultSettings } from "../shell/commands/settings";
import { setAlwaysOnTop } from "../shell/commands/window";
import type { Mode, Settings } from "../shell/types/settings";
import { CheckCircleIcon, WarningIcon } from "../widgets/icons";
import { SelectMenu, type SelectOption } from "../widgets/SelectMenu";
import { KeyRow } from "./KeyRow";
import { DrawerFooter, DrawerFrame, InfoTip, UnsavedDialog } from "./DrawerParts";
import {
  CODING_SLOT,
  DESIGN_SLOT,
  chooseAppTheme,
  chooseCodeTheme,
  resetToDefaults,
  setMatchApp,
  shownCodeTheme,
  switchMode,
  waylandChoice,
  withLlm,
  withPrivacy,
  withUi,
  type Edit,
  type ThemeSlot,
} from "./settingsEdits";
import { settingsFingerprint } from "./settingsFingerprint";
import {
  CODE_LANGUAGE_OPTIONS,
  CODING_GROUP_ORDER,
  CODING_VERBOSITY_OPTIONS,
  DESIGN_GROUP_ORDER,
  DESIGN_LEVEL_OPTIONS,
  DESIGN_VERBOSITY_OPTIONS,
  DIAGRAM_ORIENTATION_OPTIONS,
  MODEL_ICON_LEGEND,
  RESPONSE_LANGUAGES,
  appThemeGroups,
  codeThemeGroups,
  modelOptionGroups,
} from "./settingsOptions";
import "./drawers.css";

export interface SettingsPanelProps {
  isOpen: boolean;
  onClose: () => void;
  settings: Settings | null;
  onSettingsChange: (settings: Settings) => void;
  onPreviewCodeTheme: (theme: string | null) => void;
  onPreviewAppTheme: (theme: string | null) => void;
  savedApiKey: string | null;
  savedClaudeApiKey: string | null;
  onSaveApiKey: (text: string) => void;
  onSaveClaudeApiKey: (text: string) => void;
  onDeleteApiKey: () => void;
  onDeleteClaudeApiKey: () => void;
  onRemoveBYOKKey?: (provider: KeyProvider) => void;
  isValidatingOpenAI?: boolean;
  isValidatingClaude?: boolean;
  keyStatus?: KeyStatusResponse | null;
  userEmail?: string | null;
  onLogout?: () => void;
  /** Accepted for the App's sake; the drawer resets its working copy itself. */
  onResetUIDefaults?: () => void;
  appVersion?: string | null;
  latestVersion?: string | null;
}

type Tip = "ai" | "legend" | "privacy" | "wayland";
const NO_TIPS: Record<Tip, boolean> = { ai: false, legend: false, privacy: false, wayland: false };
// Opening one note closes these others.
const TIP_CLOSES: Record<Tip, Tip[]> = {
  ai: ["privacy"],
  legend: ["ai", "privacy"],
  wayland: ["privacy", "ai"],
  privacy: ["ai"],
};

interface ThemeSnapshot {
  codingTheme: string;
  designTheme: string;
  mode: Mode;
}

const OPENAI_KEY_PREFIX = "sk-";
const ANTHROPIC_KEY_PREFIX = "sk-ant-";

export function SettingsPanel(props: SettingsPanelProps) {
  const {
    isOpen,
    onClose,
    settings,
    onSettingsChange,
    onPreviewCodeTheme,
    onPreviewAppTheme,
    keyStatus = null,
    userEmail,
    onLogout,
    appVersion = null,
    latestVersion = null,
  } = props;

  const [working, setWorking] = useState<Settings | null>(settings);
  const [openFingerprint, setOpenFingerprint] = useState<string | null>(null);
  const [defaults, setDefaults] = useState<Settings | null>(null);
  const [defaultsFingerprint, setDefaultsFingerprint] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const [atDefaults, setAtDefaults] = useState(false);
  const snapshot = useRef<ThemeSnapshot | null>(null);
  const [capabilities, setCapabilities] = useState<PlatformCapabilities | null>(null);
  const [models, setModels] = useState<ModelsResponse | null>(null);
  const [pendingWayland, setPendingWayland] = useState<"enable" | "disable" | null>(null);
  const [unsavedOpen, setUnsavedOpen] = useState(false);
  const [tips, setTips] = useState(NO_TIPS);
  // Answers of an earlier opening must not land in a later one.
  const openingSeq = useRef(0);

  useEffect(() => {
    getPlatformCapabilities()
      .then(setCapabilities)
      .catch((err) => console.error("Failed to get platform capabilities:", err));
    getModelsConfig()
      .then(setModels)
      .catch((err) => console.error("Failed to get models config:", err));
  }, []);

  // A closed drawer keeps a copy to draw, so that it can slide in.
  useEffect(() => {
    if (!isOpen && !working && settings) setWorking(settings);
  }, [isOpen, working, settings]);

  // Opening, and any change of the saved settings while open, starts afresh.
  useLayoutEffect(() => {
    if (!isOpen) return;
    const seq = ++openingSeq.current;
    setWorking(settings);
    setDirty(false);
    if (!settings) return;
    const fingerprint = settingsFingerprint(settings);
    setOpenFingerprint(fingerprint);
    snapshot.current = { codingTheme: settings.ui.codingTheme, designTheme: settings.ui.designTheme, mode: settings.ui.mode };
    getDefaultSettings()
      .then((d) => {
        if (seq !== openingSeq.current || !d) return;
        const dFingerprint = settingsFingerprint(d);
        setDefaults(d);
        setDefaultsFingerprint(dFingerprint);
        setAtDefaults(dFingerprint === fingerprint);
      })
      .catch((err) => console.error("Failed to get default settings:", err));
  }, [isOpen, settings]);

  const closeTips = () => setTips(NO_TIPS);
  const toggleTip = (tip: Tip) =>
    setTips((t) => {
      const next = { ...t, [tip]: !t[tip] };
      for (const other of TIP_CLOSES[tip]) next[other] = false;
      return next;
    });

  const update = (copy: Settings) => {
    const fingerprint = settingsFingerprint(copy);
    setWorking(copy);
    setDirty(fingerprint !== openFingerprint);
    setAtDefaults(defaultsFingerprint !== null && fingerprint === defaultsFingerprint);
  };

  const previewAppTheme = useCallback(
    (theme: string) => {
      document.documentElement.setAttribute("data-theme", theme);
      onPreviewAppTheme(theme);
    },
    [onPreviewAppTheme],
  );

  const apply = (edit: Edit) => {
    update(edit.settings);
    if (edit.previewApp !== undefined) previewAppTheme(edit.previewApp);
    if (edit.previewCode !== undefined) onPreviewCodeTheme(edit.previewCode);
  };

  const endPreviews = () => {
    onPreviewCodeTheme(null);
    onPreviewAppTheme(null);
  };

  const save = () => {
    if (!working) return;
    endPreviews();
    onSettingsChange(working);
    setDirty(false);
    closeTips();
    setUnsavedOpen(false);
    onClose();
  };

  const discard = () => {
    const snap = snapshot.current;
    if (snap) previewAppTheme(snap.mode === "coding" ? snap.codingTheme : snap.designTheme);
    endPreviews();
    setWorking(settings);
    setDirty(false);
    setUnsavedOpen(false);
    closeTips();
    onClose();
  };

  const requestClose = () => (dirty ? setUnsavedOpen(true) : discard());

  const resetAll = async () => {
    let d: Settings | null = null;
    try {
      d = await getDefaultSettings();
    } catch (err) {
      console.error("Failed to get default settings:", err);
    }
    if (!d) return;
    const edit = resetToDefaults(d, working);
    update(edit.settings);
    setAtDefaults(true);
    previewAppTheme(edit.previewApp!);
  };

  if (!working) return null;
  const ui = working.ui;
  const llm = working.llm;
  const coding = ui.mode === "coding";
  const design = ui.mode === "system-design";
  const defaultOf = <T,>(pick: (d: Settings) => T): T | undefined => (defaults ? pick(defaults) : undefined);

  const alwaysOnTop = (checked: boolean) => {
    update(withUi(working, { alwaysOnTop: checked }));
    setAlwaysOnTop(checked).catch((err) => console.error("Failed to set always on top:", err));
  };

  const confirmWayland = () => {
    if (!pendingWayland || !settings) return setPendingWayland(null);
    onSettingsChange(waylandChoice(settings, working, pendingWayland === "enable"));
    setPendingWayland(null);
  };

  const themeBlock = (slot: ThemeSlot, title: string, suffix: string, consoleTitle: string, order: typeof CODING_GROUP_ORDER) => {
    const emphasised = ui.mode === slot.mode;
    const matching = !!ui[slot.match];
    return (
      <ModeBlock emphasised={emphasised}>
        <Field label={`${title}${emphasised ? ` ${suffix}` : ""}`}>
          <SelectMenu
            value={ui[slot.appTheme]}
            optionGroups={appThemeGroups(order)}
            defaultValue={defaultOf((d) => d.ui[slot.appTheme])}
            onChange={(v) => apply(chooseAppTheme(working, slot, v))}
          />
        </Field>
        <Field label={consoleTitle} strong>
          <div style={{ display: "flex", alignItems: "center", gap: "0.571rem" }}>
            <div style={{ flex: 1, minWidth: 0 }}>
              <SelectMenu
                value={shownCodeTheme(working, slot)}
                optionGroups={codeThemeGroups(order)}
                disabled={matching}
                defaultValue={defaultOf((d) => d.ui[slot.codeTheme] ?? slot.codeFallback)}
                onChange={(v) => apply(chooseCodeTheme(working, slot, v))}
              />
            </div>
            <label className="panel-check" style={{ whiteSpace: "nowrap" }}>
              <input type="checkbox" checked={matching} onChange={(e) => apply(setMatchApp(working, slot, e.target.checked))} />
              Match App
            </label>
          </div>
        </Field>
      </ModeBlock>
    );
  };

  const overlayVariant = capabilities !== null && capabilities.displayServer !== "win32";
  const privacyHotkey = settings?.hotkeys.privacyToggle || "Ctrl+Alt+P";

  return (
    <DrawerFrame
      isOpen={isOpen}
      title="Settings"
      onRequestClose={requestClose}
      panelProps={{ role: "dialog", "aria-label": "Settings", onClick: closeTips }}
    >
      <UpdateBanner appVersion={appVersion} latestVersion={latestVersion} />

      {userEmail && (
        <Section title="Account">
          <div style={{ display: "flex", alignItems: "center", gap: "0.5rem" }}>
            <CheckCircleIcon color="var(--theme-success)" />
            <span style={{ color: "var(--theme-accent)", flex: 1, minWidth: 0, overflowWrap: "anywhere" }}>{userEmail}</span>
            {onLogout && (
              <button type="button" className="panel-btn quiet" style={{ flex: "none" }} onClick={() => onLogout()}>
                Sign Out
              </button>
            )}
          </div>
          <Choice
            label="Response Language"
            value={llm.language ?? "English"}
            options={RESPONSE_LANGUAGES}
            defaultValue={defaultOf((d) => d.llm.language)}
            onChange={(v) => update(withLlm(working, { language: v }))}
          />
        </Section>
      )}

      <Section
        title="AI Configuration"
        info={
          <InfoTip title="More info" open={tips.ai} onToggle={() => toggleTip("ai")}>
            Keys are stored securely in your system keychain (macOS Keychain, Windows Credential Manager, or Linux Secret
            Service).
          </InfoTip>
        }
      >
        {(
          [
            ["openai", "OpenAI API Key", "Add Custom OpenAI Key", OPENAI_KEY_PREFIX],
            ["claude", "Claude (Anthropic) API Key", "Add Custom Claude Key", ANTHROPIC_KEY_PREFIX],
          ] as const
        ).map(([provider, label, addLabel, prefix]) => (
          <KeyRow
            key={provider}
            label={label}
            addLabel={addLabel}
            keyPrefix={prefix}
            savedMask={provider === "openai" ? props.savedApiKey : props.savedClaudeApiKey}
            source={keyStatus ? (keyStatus[provider]?.source ?? "none") : undefined}
            isValidating={!!(provider === "openai" ? props.isValidatingOpenAI : props.isValidatingClaude)}
            onSave={provider === "openai" ? props.onSaveApiKey : props.onSaveClaudeApiKey}
            onRemove={() =>
              props.onRemoveBYOKKey
                ? props.onRemoveBYOKKey(provider)
                : provider === "openai"
                  ? props.onDeleteApiKey()
                  : props.onDeleteClaudeApiKey()
            }
          />
        ))}
        {settings && models && (
          <Field
            label="AI Model"
            info={
              <InfoTip title="Icon legend" open={tips.legend} onToggle={() => toggleTip("legend")}>
                <span className="panel-tooltip-title">Icon Legend:</span>
                <span style={{ display: "grid", gridTemplateColumns: "auto 1fr", columnGap: "0.571rem" }}>
                  {MODEL_ICON_LEGEND.map((l) => (
                    <span key={l.icon} style={{ display: "contents" }}>
                      <span>{l.icon}</span>
                      <span>{l.text}</span>
                    </span>
                  ))}
                </span>
              </InfoTip>
            }
          >
            <SelectMenu
              value={llm.model}
              optionGroups={modelOptionGroups(models.models)}
              defaultValue={models.default_model}
              onChange={(v) => update(withLlm(working, { model: v }))}
            />
          </Field>
        )}
      </Section>

      <Section title="Solution Configuration">
        <div className="panel-modes" role="group" aria-label="Mode">
          {(
            [
              ["coding", "Coding"],
              ["system-design", "System Design"],
            ] as const
          ).map(([mode, label]) => (
            <button
              key={mode}
              type="button"
              aria-pressed={ui.mode === mode}
              className={`panel-mode-btn${ui.mode === mode ? " selected" : ""}`}
              onClick={() => apply(switchMode(working, mode))}
            >
              {label}
            </button>
          ))}
        </div>
        <ModeBlock emphasised={coding}>
          <Choice
            label={`Programming Language${coding ? " (Coding)" : ""}`}
            value={ui.codeLanguage}
            options={CODE_LANGUAGE_OPTIONS}
            defaultValue={defaultOf((d) => d.ui.codeLanguage)}
            onChange={(v) => update(withUi(working, { codeLanguage: v }))}
          />
          <Choice
            label="Solution Verbosity"
            value={llm.codingVerbosity ?? "normal"}
            options={CODING_VERBOSITY_OPTIONS}
            defaultValue={defaultOf((d) => d.llm.codingVerbosity)}
            onChange={(v) => update(withLlm(working, { codingVerbosity: v }))}
          />
        </ModeBlock>
        <ModeBlock emphasised={design}>
          <Choice
            label={`System Design Level${design ? " (Design)" : ""}`}
            value={llm.designLevel ?? "Senior"}
            options={DESIGN_LEVEL_OPTIONS}
            defaultValue={defaultOf((d) => d.llm.designLevel)}
            onChange={(v) => update(withLlm(working, { designLevel: v }))}
          />
          <Choice
            label="Solution Verbosity"
            value={llm.designVerbosity ?? "normal"}
            options={DESIGN_VERBOSITY_OPTIONS}
            defaultValue={defaultOf((d) => d.llm.designVerbosity)}
            onChange={(v) => update(withLlm(working, { designVerbosity: v }))}
          />
          <Choice
            label="Diagram Orientation"
            value={llm.diagramOrientation ?? "TB"}
            options={DIAGRAM_ORIENTATION_OPTIONS}
            defaultValue={defaultOf((d) => d.llm.diagramOrientation)}
            onChange={(v) => update(withLlm(working, { diagramOrientation: v }))}
          />
        </ModeBlock>
      </Section>

      <Section title="Appearance">
        <div>
          <label className="panel-check">
            <input type="checkbox" checked={!!ui.alwaysOnTop} onChange={(e) => alwaysOnTop(e.target.checked)} />
            Window always on top
          </label>
          {capabilities && !capabilities.supportsAlwaysOnTop && (
            <div className="panel-note" style={{ color: "var(--theme-warning)", marginTop: "0.286rem" }}>
              Not supported on {capabilities.desktop} {capabilities.displayServer}
            </div>
          )}
        </div>
        <label className="panel-check">
          <input
            type="checkbox"
            checked={ui.showButtonHints ?? true}
            onChange={(e) => update(withUi(working, { showButtonHints: e.target.checked }))}
          />
          Enable buttons and hot-key hints
        </label>
        {themeBlock(CODING_SLOT, "Coding Mode Theme", "(Coding)", "Coding Console Theme", CODING_GROUP_ORDER)}
        {themeBlock(DESIGN_SLOT, "System Design Mode Theme", "(Design)", "Design Console Theme", DESIGN_GROUP_ORDER)}
      </Section>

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
              {ui.useNativeWayland ? (
                <span style={{ color: "var(--theme-warning)" }}>⚠️ Will use native Wayland on restart</span>
              ) : (
                <span style={{ color: "var(--theme-success)" }}>
                  ✓ Using {capabilities.currentBackend === "xwayland" ? "XWayland" : "X11"} (recommended)
                </span>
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
              onChange={(e) => update(withPrivacy(working, { overlayDefaultEnabled: e.target.checked }))}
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
              onChange={(e) => update(withPrivacy(working, { windowsExcludeFromCapture: e.target.checked }))}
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

      <DrawerFooter
        dirty={dirty}
        cleanCancelOpacity={0.45}
        onCancel={requestClose}
        onReset={resetAll}
        resetDisabled={atDefaults}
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

function Section({ title, info, children }: { title: string; info?: ReactNode; children: ReactNode }) {
  return (
    <section className="panel-section" aria-label={title}>
      <div className="panel-section-title">
        {title}
        {info}
      </div>
      <div className="panel-box">{children}</div>
    </section>
  );
}

function Field({ label, info, strong, children }: { label: string; info?: ReactNode; strong?: boolean; children: ReactNode }) {
  return (
    <div className="panel-field">
      <span className={`panel-label${strong ? " strong" : ""}`} style={{ display: "flex", alignItems: "center", gap: "0.429rem" }}>
        {label}
        {info}
      </span>
      {children}
    </div>
  );
}

function Choice({
  label,
  value,
  options,
  defaultValue,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly SelectOption[];
  defaultValue?: string;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label}>
      <SelectMenu value={value} options={[...options]} defaultValue={defaultValue} onChange={onChange} />
    </Field>
  );
}

function ModeBlock({ emphasised, children }: { emphasised: boolean; children: ReactNode }) {
  return <div className={`panel-mode-block${emphasised ? " emphasised" : ""}`}>{children}</div>;
}

function Dot({ color }: { color: string }) {
  return (
    <span
      aria-hidden
      style={{ display: "inline-block", width: "0.571rem", height: "0.571rem", borderRadius: "50%", background: color }}
    />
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

function WaylandConfirm({
  choice,
  onCancel,
  onConfirm,
}: {
  choice: "enable" | "disable";
  onCancel: () => void;
  onConfirm: () => void;
}) {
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
