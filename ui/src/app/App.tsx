// The root of the page: the App's state and operations, the sign-in gate and
// the frame around the views.
import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { isSignedIn } from "../auth/controller";
import { LoginScreen } from "../auth/LoginScreen";
import { useAuth } from "../auth/useAuth";
import { createFlows } from "../flows";
import type { AuthStatus } from "../shell/commands/auth";
import type { WindowInfo } from "../shell/commands/capture";
import { LogoWatermark } from "../solution/LogoWatermark";
import { isLightTheme, resolveCodeTheme } from "../solution/theme";
import { restoreViewingState } from "../flows/viewingState";
import { createActionBridge } from "./actionBridge";
import * as actions from "./actions";
import { appKeyOperations } from "./apiKeyHost";
import { createAppContext, disposeAppContext } from "../model/context";
import { workflowBorderClass } from "./frame/border";
import { MainHeader, PreAuthHeader } from "./frame/Headers";
import { ActionBar } from "./frame/ActionBar";
import { type ColumnLayout, CapturePreview, ContentColumn, ProcessingView, SelectedWindowCard, columnLayout } from "./frame/MainContent";
import { WindowPicker } from "./frame/WindowPicker";
import { SolutionPanel, preloadSolutionViews } from "./frame/solutionViews";
import { ConflictBanner, ErrorToast, PrivacyOverlay, StatusLine, UpdateNotice, updateStripShown } from "./frame/Notices";
import { FALLBACK_MODEL_ID } from "./modelIds";
import { MAX_ITERATIONS } from "../model/state";
import { applyFontScale, applyMode, applyTheme, frames, modeTheme } from "../model/page";
import { APP_DRAWERS, type AppDrawers, type InfoPanelProps, type SettingsPanelProps } from "./drawers";
import { resetSession } from "../model/session";
import { applySettingsChange } from "./settingsSync";
import { REVEAL_FALLBACK_MS, revealWindow, startApp } from "./startup";
import { useStore } from "../model/store";
import "./app.css";

export function App({ drawers = APP_DRAWERS }: { drawers?: AppDrawers }) {
  const [ctx] = useState(() => createAppContext());
  const [flows] = useState(() => createFlows(ctx));
  const [bridge] = useState(() => createActionBridge(ctx, flows));
  const [keys] = useState(() => appKeyOperations(ctx));
  // Stable, so the picker's effects run only when their values change.
  const [pickerProps] = useState(() => ({
    onSelect: (w: WindowInfo) => actions.chooseWindow(ctx, w),
    onClose: () => actions.closeWindowPicker(ctx),
    onSelectedIndexChange: (index: number) => ctx.store.set({ selectedIndex: index }),
    onFilteredCountChange: (count: number) => ctx.store.set({ filteredWindowCount: count }),
  }));
  const s = useStore(ctx.store);
  const auth = useAuth();

  useEffect(() => {
    const stop = startApp(ctx, bridge);
    const fallback = setTimeout(() => revealWindow(ctx), REVEAL_FALLBACK_MS);
    return () => {
      clearTimeout(fallback);
      stop();
      disposeAppContext(ctx);
    };
  }, [ctx, bridge]);

  // The window shows once settings, window settings and the account status are in.
  const ready = s.settingsLoaded && s.windowSettingsApplied && !auth.authLoading;
  useEffect(() => {
    if (!ready) return;
    if (!ctx.revealed) void frames(2).then(() => ctx.mounted && revealWindow(ctx));
    preloadSolutionViews();
  }, [ready, ctx]);

  // Theme, mode and font scale follow the settings in use.
  const settings = s.settings;
  const ui = settings?.ui;
  useEffect(() => {
    if (settings) applyTheme(settings);
  }, [ui?.mode, ui?.codingTheme, ui?.designTheme]);
  useEffect(() => applyMode(settings), [ui?.mode]);
  useEffect(() => applyFontScale(settings), [ui?.fontScale]);

  // Every completed sign-in starts a fresh session: a settled status that is
  // signed in after one that was not. (A status read that lands during a
  // callback exchange leaves the loading flag on, so it is not settled.)
  const settled = useRef<AuthStatus | null>(null);
  useEffect(() => {
    if (auth.authLoading) return;
    const before = settled.current;
    settled.current = auth.authStatus;
    if (!(before && isSignedIn(before)) && isSignedIn(auth.authStatus)) resetSession(ctx);
  }, [auth.authStatus, auth.authLoading, ctx]);

  // The scroll container of the solution view on screen (streamed or finished).
  const containerRef = useCallback((el: HTMLDivElement | null) => void (ctx.solutionContainer = el), [ctx]);

  // The reader keeps their place when the streamed view gives way to the finished solution.
  useEffect(() => {
    const container = ctx.solutionContainer;
    if (s.workflowState !== "Solution" || !s.generatedSolution || !container || !ctx.viewingState) return;
    return restoreViewingState(container, ctx.viewingState);
  }, [s.workflowState, s.generatedSolution, ctx]);

  const signedIn = isSignedIn(auth.authStatus);
  const light = settings
    ? isLightTheme(modeTheme(settings).theme)
    : !!window.matchMedia?.("(prefers-color-scheme: light)").matches;
  const updateStrip = updateStripShown(s.appVersion, s.latestVersion, s.updateDismissed);
  const notice = updateStrip && s.latestVersion && (
    <UpdateNotice latestVersion={s.latestVersion} onDismiss={() => ctx.store.set({ updateDismissed: true })} />
  );

  const settingsPanelProps: SettingsPanelProps = {
    isOpen: s.settingsOpen,
    onClose: () => ctx.store.set({ settingsOpen: false, statusMessage: "", previewCodeTheme: null, previewAppTheme: null }),
    settings: s.settings,
    onSettingsChange: (next) => applySettingsChange(ctx, next),
    onPreviewCodeTheme: (theme) => ctx.store.set({ previewCodeTheme: theme }),
    onPreviewAppTheme: (theme) => ctx.store.set({ previewAppTheme: theme }),
    onResetUIDefaults: () => void actions.resetSettingsToDefaults(ctx),
    userEmail: auth.authStatus.status === "unauthenticated" ? null : auth.authStatus.user_email,
    onLogout: () => {
      ctx.store.set({ settingsOpen: false });
      void auth.logout();
    },
    appVersion: s.appVersion,
    latestVersion: s.latestVersion,
    savedApiKey: s.savedApiKey,
    savedClaudeApiKey: s.savedClaudeApiKey,
    keyStatus: s.keyStatus,
    isValidatingOpenAI: s.isValidatingOpenAI,
    isValidatingClaude: s.isValidatingClaude,
    onSaveApiKey: (key) => void keys.saveOpenAIKey(key),
    onDeleteApiKey: () => void keys.deleteOpenAIKey(),
    onSaveClaudeApiKey: (key) => void keys.saveClaudeKey(key),
    onDeleteClaudeApiKey: () => void keys.deleteClaudeKey(),
    onRemoveBYOKKey: (provider) => void keys.removeOwnKey(provider),
  };
  const infoPanelProps: InfoPanelProps | null = settings && {
    hotkeys: settings.hotkeys,
    mode: settings.ui.mode,
    isOpen: s.infoPanelOpen,
    onClose: () => ctx.store.set({ infoPanelOpen: false }),
    onOpenSettings: () => ctx.store.set({ settingsOpen: true }),
    onSaveHotkeys: (hotkeys) => void actions.saveHotkeys(ctx, hotkeys),
    appVersion: s.appVersion,
    latestVersion: s.latestVersion,
  };
  const { SettingsPanel, InfoPanel } = drawers;

  if (auth.authLoading) {
    return (
      <div className="app-view">
        <PreAuthHeader />
        {notice}
        <div className="app-loading">Loading...</div>
      </div>
    );
  }

  const border = workflowBorderClass(s);
  if (!signedIn) {
    return (
      <div className={`app-view ${border}`}>
        <PreAuthHeader />
        {notice}
        <LoginScreen
          onLogin={(provider) => void auth.login(provider)}
          loading={auth.loginLoading}
          error={auth.loginError}
          appVersion={s.appVersion}
          latestVersion={s.latestVersion}
          logoSrc={light ? "/logo-light.png" : "/logo-dark.png"}
          logoOpacity={light ? 0.1 : 0.14}
        />
      </div>
    );
  }

  const layout: ColumnLayout = columnLayout(s, updateStrip);
  const home = s.workflowState === "Capture";
  const mode = settings?.ui.mode ?? "coding";
  const solutionLooks = {
    codeLanguage: settings?.ui.codeLanguage || "python",
    codeTheme: resolveCodeTheme(settings, s.previewCodeTheme),
    fontSize: 12,
    diagramDirection: (settings?.llm.diagramOrientation ?? "LR") as "LR" | "TB",
    themeKey: s.previewAppTheme ?? (settings ? modeTheme(settings).theme : "GitHubDark"),
  };
  return (
    <div className={`app-view ${border}`}>
      <MainHeader
        model={settings?.llm.model ?? FALLBACK_MODEL_ID}
        mode={mode}
        privacyActive={s.privacyActive}
        screenshotMode={s.screenshotMode}
        isWindows={s.isWindows}
        demoActive={s.demoActive}
        demoEnabled={home}
        onTogglePrivacy={bridge.togglePrivacyOverlay}
        onToggleInfo={bridge.toggleInfoPanel}
        onDemo={() => {
          if (!home) return;
          ctx.store.set({ demoActive: true });
          flows.startDemo();
        }}
        onToggleSettings={() => ctx.store.set((st) => ({ settingsOpen: !st.settingsOpen }))}
      />
      {notice}
      <ContentColumn layout={layout}>
        {home && !s.capturedImage && !s.clipboardText && <LogoWatermark settings={settings} />}
        {s.workflowState === "Processing" && (
          <ProcessingView state={s} mode={mode} view={solutionLooks} containerRef={containerRef} />
        )}
        {home && s.capturedImage && <CapturePreview image={s.capturedImage} />}
        {home && !s.capturedImage && s.selectedWindow && <SelectedWindowCard window={s.selectedWindow} />}
        {s.workflowState === "Solution" && s.generatedSolution && (
          <Suspense fallback={null}>
          <SolutionPanel
            solution={s.generatedSolution}
            displayedVerbosity={s.displayedVerbosity}
            {...solutionLooks}
            containerRef={containerRef}
            iterationCount={s.iterationCount}
            maxIterations={MAX_ITERATIONS}
            copyState={s.copyState}
            onCopyAll={flows.copyAllAsMarkdown}
          />
          </Suspense>
        )}
        <ActionBar state={s} ops={bridge} />
      </ContentColumn>
      {s.statusMessage !== "" && (
        <StatusLine
          message={s.statusMessage}
          kind={s.statusKind}
          isGenerating={s.isGenerating}
          isExtracting={s.isExtracting}
          streamed={s.streamingContent.length}
          jobType={s.currentJob?.type ?? null}
          previousSize={s.previousSolutionSize}
        />
      )}
      {s.errorToast && <ErrorToast toast={s.errorToast} onClose={() => ctx.store.set({ errorToast: null })} />}
      {s.conflictBannerVisible && s.conflictList.length > 0 && (
        <ConflictBanner
          count={s.conflictList.length}
          onFix={() => ctx.store.set({ settingsOpen: true, conflictBannerVisible: false })}
        />
      )}
      {SettingsPanel && <SettingsPanel {...settingsPanelProps} />}
      {s.privacyActive && !s.isWindows && !s.screenshotMode && (
        <PrivacyOverlay accelerator={settings?.hotkeys.privacyToggle ?? ""} onToggle={bridge.togglePrivacyOverlay} />
      )}
      {s.isWindowPickerOpen && (
        <WindowPicker
          windows={s.windows}
          onSelect={pickerProps.onSelect}
          onClose={pickerProps.onClose}
          selectedIndex={s.selectedIndex}
          onSelectedIndexChange={pickerProps.onSelectedIndexChange}
          onFilteredCountChange={pickerProps.onFilteredCountChange}
          confirmTrigger={s.confirmTrigger}
          scrollUpLabel={settings?.hotkeys.scrollUp}
          scrollDownLabel={settings?.hotkeys.scrollDown}
          confirmLabel={settings?.hotkeys.captureWindow}
        />
      )}
      {InfoPanel && infoPanelProps && <InfoPanel {...infoPanelProps} />}
    </div>
  );
}
