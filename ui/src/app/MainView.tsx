// The signed-in main view. Each part subscribes to the slice of the App's
// state it draws, so a change renders only the parts that show it: while an
// answer streams, the streamed view and the status line; the header, the
// action bar and the closed drawers stay as they are. Its code is a chunk of
// its own, loaded after the sign-in screen is drawn.
import { memo, useEffect, type ReactNode } from "react";
import { MAX_ITERATIONS } from "../model/state";
import { LogoWatermark } from "../solution/LogoWatermark";
import { bannerMounted, dismissConflictBanner } from "./conflictBanner";
import { APP_DRAWERS, type AppDrawers } from "./drawers";
import { ActionBar } from "./frame/ActionBar";
import { workflowBorderClass } from "./frame/border";
import { MainHeader } from "./frame/Headers";
import { CapturePreview, ContentColumn, JobView, SelectedWindowCard, columnLayout } from "./frame/MainContent";
import { ConflictBanner, ErrorToast, PrivacyOverlay, StatusLine, updateStripShown } from "./frame/Notices";
import { WindowPicker } from "./frame/WindowPicker";
import { FALLBACK_MODEL_ID } from "./modelIds";
import { Notice, solutionLooks, useSlice, type Part, type ViewContext } from "./viewContext";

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

function Column({ view, children }: Part & { children: ReactNode }) {
  const layout = useSlice(view, (s) => columnLayout(s, updateStripShown(s.appVersion, s.latestVersion, s.updateDismissed)));
  return <ContentColumn layout={layout}>{children}</ContentColumn>;
}

// ---------------------------------------------------------------- content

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
  /** The app's own drawers when not given. */
  drawers?: AppDrawers;
  userEmail: string | null;
  onLogout: () => void;
}

/** Renders again only when its own properties change; its parts follow the store themselves. */
export const MainView = memo(function MainView({ view, drawers, userEmail, onLogout }: MainViewProps) {
  const { SettingsPanel, InfoPanel } = drawers ?? APP_DRAWERS;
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
