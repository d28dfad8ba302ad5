// The signed-in main view. Each part subscribes to the slice of the App's
// state it draws, so a change renders only the parts that show it: while an
// answer streams, the streamed view and the status line; the header, the
// action bar and the closed drawers stay as they are.
import { memo, useEffect, type ReactNode, type Ref } from "react";
import type { FlowOperations } from "../flows";
import type { AppContext } from "../model/context";
import { modeTheme } from "../model/page";
import { MAX_ITERATIONS, type AppState } from "../model/state";
import { useStoreSelector } from "../model/store";
import type { WindowInfo } from "../shell/commands/capture";
import { LogoWatermark } from "../solution/LogoWatermark";
import { resolveCodeTheme } from "../solution/theme";
import * as actions from "./actions";
import { bannerMounted, dismissConflictBanner } from "./conflictBanner";
import type { AppKeyOperations } from "./apiKeyHost";
import type { AppDrawers, InfoPanelProps, SettingsPanelProps } from "./drawers";
import { ActionBar } from "./frame/ActionBar";
import { workflowBorderClass } from "./frame/border";
import { MainHeader } from "./frame/Headers";
import { CapturePreview, ContentColumn, JobView, SelectedWindowCard, columnLayout } from "./frame/MainContent";
import { ConflictBanner, ErrorToast, PrivacyOverlay, StatusLine, UpdateNotice, updateStripShown } from "./frame/Notices";
import { WindowPicker, type WindowPickerProps } from "./frame/WindowPicker";
import type { ActionBridge } from "./hotkeyDispatcher";
import { FALLBACK_MODEL_ID } from "./modelIds";
import { applySettingsChange } from "./settingsSync";

/** What every part of the view works with: one record for the App's lifetime, so the parts' operations keep their identity. */
export interface ViewContext {
  ctx: AppContext;
  flows: FlowOperations;
  bridge: ActionBridge;
  /** Takes the scroll container of the solution view on screen (streamed or finished). */
  containerRef: Ref<HTMLDivElement>;
  settingsOps: SettingsOperations;
  infoOps: InfoOperations;
  pickerOps: PickerOperations;
}

export function createViewContext(ctx: AppContext, flows: FlowOperations, bridge: ActionBridge, keys: AppKeyOperations): ViewContext {
  return {
    ctx,
    flows,
    bridge,
    containerRef: (el) => void (ctx.solutionContainer = el),
    settingsOps: settingsOperations(ctx, keys),
    infoOps: infoOperations(ctx),
    pickerOps: pickerOperations(ctx),
  };
}

type Part = { view: ViewContext };

function useSlice<T>(view: ViewContext, select: (s: AppState) => T): T {
  return useStoreSelector(view.ctx.store, select);
}

// ---------------------------------------------------------------- frame

function Frame({ view, children }: Part & { children: ReactNode }) {
  const border = useSlice(view, workflowBorderClass);
  return <div className={`app-view ${border}`}>{children}</div>;
}

function Header({ view }: Part) {
  const { ctx, bridge, flows } = view;
  const p = useSlice(view, (s) => ({
    model: s.settings?.llm.model ?? FALLBACK_MODEL_ID,
    mode: s.settings?.ui.mode ?? "coding",
    privacyActive: s.privacyActive,
    screenshotMode: s.screenshotMode,
    isWindows: s.isWindows,
    demoActive: s.demoActive,
    demoEnabled: s.workflowState === "Capture",
  }));
  return (
    <MainHeader
      {...p}
      onTogglePrivacy={bridge.togglePrivacyOverlay}
      onToggleInfo={bridge.toggleInfoPanel}
      onDemo={() => {
        if (ctx.store.get().workflowState !== "Capture") return;
        ctx.store.set({ demoActive: true });
        flows.startDemo();
      }}
      onToggleSettings={() => ctx.store.set((st) => ({ settingsOpen: !st.settingsOpen }))}
    />
  );
}

/** The update strip: a known running version older than the latest, until dismissed. */
export function Notice({ view }: Part) {
  const latest = useSlice(view, (s) =>
    updateStripShown(s.appVersion, s.latestVersion, s.updateDismissed) ? s.latestVersion : null,
  );
  return latest && <UpdateNotice latestVersion={latest} onDismiss={() => view.ctx.store.set({ updateDismissed: true })} />;
}

function Column({ view, children }: Part & { children: ReactNode }) {
  const layout = useSlice(view, (s) => columnLayout(s, updateStripShown(s.appVersion, s.latestVersion, s.updateDismissed)));
  return <ContentColumn layout={layout}>{children}</ContentColumn>;
}

// ---------------------------------------------------------------- content

/** How the solution views look: languages, themes (with the drawer's previews), diagram direction. */
export function solutionLooks(s: AppState) {
  const settings = s.settings;
  return {
    codeLanguage: settings?.ui.codeLanguage || "python",
    codeTheme: resolveCodeTheme(settings, s.previewCodeTheme),
    fontSize: 12,
    diagramDirection: (settings?.llm.diagramOrientation ?? "LR") as "LR" | "TB",
    themeKey: s.previewAppTheme ?? (settings ? modeTheme(settings).theme : "GitHubDark"),
  };
}

function HomeLogo({ view }: Part) {
  const shown = useSlice(view, (s) => s.workflowState === "Capture" && !s.capturedImage && !s.clipboardText);
  const settings = useSlice(view, (s) => s.settings);
  return shown && <LogoWatermark settings={settings} />;
}

function Job({ view }: Part) {
  const state = useSlice(view, (s) =>
    s.workflowState === "Processing"
      ? {
          isGenerating: s.isGenerating,
          isExtracting: s.isExtracting,
          streamingContent: s.streamingContent,
          currentJob: s.currentJob,
          captureSource: s.captureSource,
          capturedImage: s.capturedImage,
          clipboardText: s.clipboardText,
        }
      : null,
  );
  const finished = useSlice(view, (s) =>
    s.workflowState === "Solution" && s.generatedSolution
      ? {
          solution: s.generatedSolution,
          displayedVerbosity: s.displayedVerbosity,
          iterationCount: s.iterationCount,
          maxIterations: MAX_ITERATIONS,
          copyState: s.copyState,
          onCopyAll: view.flows.copyAllAsMarkdown,
        }
      : null,
  );
  const mode = useSlice(view, (s) => s.settings?.ui.mode ?? "coding");
  const looks = useSlice(view, solutionLooks);
  return <JobView state={state} finished={finished} mode={mode} view={looks} containerRef={view.containerRef} />;
}

function Capture({ view }: Part) {
  const image = useSlice(view, (s) => (s.workflowState === "Capture" ? s.capturedImage : null));
  return image && <CapturePreview image={image} />;
}

function SelectedWindow({ view }: Part) {
  const window = useSlice(view, (s) => (s.workflowState === "Capture" && !s.capturedImage ? s.selectedWindow : null));
  return window && <SelectedWindowCard window={window} />;
}

function Actions({ view }: Part) {
  const state = useSlice(view, (s) => ({
    workflowState: s.workflowState,
    extractionFailed: s.extractionFailed,
    generatedSolution: s.generatedSolution,
    iterationCount: s.iterationCount,
    selectedWindow: s.selectedWindow,
    settings: s.settings,
  }));
  return <ActionBar state={state} ops={view.bridge} />;
}

// ---------------------------------------------------------------- notices and overlays

function Status({ view }: Part) {
  const p = useSlice(view, (s) => ({
    message: s.statusMessage,
    kind: s.statusKind,
    isGenerating: s.isGenerating,
    isExtracting: s.isExtracting,
    streamed: s.streamingContent.length,
    jobType: s.currentJob?.type ?? null,
    previousSize: s.previousSolutionSize,
  }));
  return p.message !== "" && <StatusLine {...p} />;
}

function Toast({ view }: Part) {
  const toast = useSlice(view, (s) => s.errorToast);
  return toast && <ErrorToast toast={toast} onClose={() => view.ctx.store.set({ errorToast: null })} />;
}

function Conflicts({ view }: Part) {
  const count = useSlice(view, (s) => (s.conflictBannerVisible ? s.conflictList.length : 0));
  const ctx = view.ctx;
  const shown = count > 0;
  useEffect(() => (shown ? bannerMounted(ctx) : undefined), [shown, ctx]);
  return (
    shown && (
      <ConflictBanner
        count={count}
        onFix={() => {
          dismissConflictBanner(ctx);
          ctx.store.set({ settingsOpen: true });
        }}
      />
    )
  );
}

function Privacy({ view }: Part) {
  const shown = useSlice(view, (s) => s.privacyActive && !s.isWindows && !s.screenshotMode);
  const accelerator = useSlice(view, (s) => s.settings?.hotkeys.privacyToggle ?? "");
  return shown && <PrivacyOverlay accelerator={accelerator} onToggle={view.bridge.togglePrivacyOverlay} />;
}

type PickerOperations = Pick<WindowPickerProps, "onSelect" | "onClose" | "onSelectedIndexChange" | "onFilteredCountChange">;

// Stable, so the picker's effects run only when their values change.
function pickerOperations(ctx: AppContext): PickerOperations {
  return {
    onSelect: (w: WindowInfo) => actions.chooseWindow(ctx, w),
    onClose: () => actions.closeWindowPicker(ctx),
    onSelectedIndexChange: (index: number) => ctx.store.set({ selectedIndex: index }),
    onFilteredCountChange: (count: number) => ctx.store.set({ filteredWindowCount: count }),
  };
}

function Picker({ view }: Part) {
  const ops = view.pickerOps;
  const p = useSlice(view, (s) => ({
    open: s.isWindowPickerOpen,
    windows: s.windows,
    selectedIndex: s.selectedIndex,
    confirmTrigger: s.confirmTrigger,
    scrollUpLabel: s.settings?.hotkeys.scrollUp,
    scrollDownLabel: s.settings?.hotkeys.scrollDown,
    confirmLabel: s.settings?.hotkeys.captureWindow,
  }));
  if (!p.open) return null;
  return (
    <WindowPicker
      windows={p.windows}
      onSelect={ops.onSelect}
      onClose={ops.onClose}
      selectedIndex={p.selectedIndex}
      onSelectedIndexChange={ops.onSelectedIndexChange}
      onFilteredCountChange={ops.onFilteredCountChange}
      confirmTrigger={p.confirmTrigger}
      scrollUpLabel={p.scrollUpLabel}
      scrollDownLabel={p.scrollDownLabel}
      confirmLabel={p.confirmLabel}
    />
  );
}

// ---------------------------------------------------------------- drawers

type SettingsOperations = Pick<
  SettingsPanelProps,
  | "onClose"
  | "onSettingsChange"
  | "onPreviewCodeTheme"
  | "onPreviewAppTheme"
  | "onSaveApiKey"
  | "onDeleteApiKey"
  | "onSaveClaudeApiKey"
  | "onDeleteClaudeApiKey"
  | "onRemoveBYOKKey"
>;

function settingsOperations(ctx: AppContext, keys: AppKeyOperations): SettingsOperations {
  return {
    onClose: () => ctx.store.set({ settingsOpen: false, statusMessage: "", previewCodeTheme: null, previewAppTheme: null }),
    onSettingsChange: (next) => applySettingsChange(ctx, next),
    onPreviewCodeTheme: (theme) => ctx.store.set({ previewCodeTheme: theme }),
    onPreviewAppTheme: (theme) => ctx.store.set({ previewAppTheme: theme }),
    onSaveApiKey: (key) => void keys.saveOpenAIKey(key),
    onDeleteApiKey: () => void keys.deleteOpenAIKey(),
    onSaveClaudeApiKey: (key) => void keys.saveClaudeKey(key),
    onDeleteClaudeApiKey: () => void keys.deleteClaudeKey(),
    onRemoveBYOKKey: (provider) => void keys.removeOwnKey(provider),
  };
}

function SettingsDrawer({
  view,
  Panel,
  userEmail,
  onLogout,
}: Part & { Panel: NonNullable<AppDrawers["SettingsPanel"]>; userEmail: string | null; onLogout: () => void }) {
  const p = useSlice(view, (s) => ({
    isOpen: s.settingsOpen,
    settings: s.settings,
    appVersion: s.appVersion,
    latestVersion: s.latestVersion,
    savedApiKey: s.savedApiKey,
    savedClaudeApiKey: s.savedClaudeApiKey,
    keyStatus: s.keyStatus,
    isValidatingOpenAI: s.isValidatingOpenAI,
    isValidatingClaude: s.isValidatingClaude,
  }));
  return <Panel {...p} {...view.settingsOps} userEmail={userEmail} onLogout={onLogout} />;
}

type InfoOperations = Pick<InfoPanelProps, "onClose" | "onOpenSettings" | "onSaveHotkeys">;

function infoOperations(ctx: AppContext): InfoOperations {
  return {
    onClose: () => ctx.store.set({ infoPanelOpen: false }),
    onOpenSettings: () => ctx.store.set({ settingsOpen: true }),
    onSaveHotkeys: (hotkeys) => void actions.saveHotkeys(ctx, hotkeys),
  };
}

function InfoDrawer({ view, Panel }: Part & { Panel: NonNullable<AppDrawers["InfoPanel"]> }) {
  const p = useSlice(view, (s) => ({
    hotkeys: s.settings?.hotkeys ?? null,
    isOpen: s.infoPanelOpen,
    appVersion: s.appVersion,
    latestVersion: s.latestVersion,
  }));
  // Present only while the settings are loaded.
  if (!p.hotkeys) return null;
  return <Panel {...p} hotkeys={p.hotkeys} {...view.infoOps} />;
}

// ---------------------------------------------------------------- the view

export interface MainViewProps {
  view: ViewContext;
  drawers: AppDrawers;
  userEmail: string | null;
  onLogout: () => void;
}

/** Renders again only when its own properties change; its parts follow the store themselves. */
export const MainView = memo(function MainView({ view, drawers, userEmail, onLogout }: MainViewProps) {
  const { SettingsPanel, InfoPanel } = drawers;
  return (
    <Frame view={view}>
      <Header view={view} />
      <Notice view={view} />
      <Column view={view}>
        <HomeLogo view={view} />
        <Job view={view} />
        <Capture view={view} />
        <SelectedWindow view={view} />
        <Actions view={view} />
      </Column>
      <Status view={view} />
      <Toast view={view} />
      <Conflicts view={view} />
      {SettingsPanel && (
        <SettingsDrawer view={view} Panel={SettingsPanel} userEmail={userEmail} onLogout={onLogout} />
      )}
      <Privacy view={view} />
      <Picker view={view} />
      {InfoPanel && <InfoDrawer view={view} Panel={InfoPanel} />}
    </Frame>
  );
});
