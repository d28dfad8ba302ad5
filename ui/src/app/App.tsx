// The root of the page: the App's state and operations, the sign-in gate and
// the main view. The root reads only what decides between the three screens
// and what its effects follow; the main view's parts subscribe to their own
// slices of the state.
import { useCallback, useEffect, useRef, useState } from "react";
import { isSignedIn } from "../auth/controller";
import { LoginScreen } from "../auth/LoginScreen";
import { useAuth, type UseAuth } from "../auth/useAuth";
import { createFlows } from "../flows";
import { restoreViewingState } from "../flows/viewingState";
import { createAppContext, disposeAppContext } from "../model/context";
import { applyFontScale, applyMode, applyTheme, frames, modeTheme } from "../model/page";
import { resetSession } from "../model/session";
import { useStoreSelector } from "../model/store";
import type { AuthStatus } from "../shell/commands/auth";
import { isLightTheme } from "../solution/theme";
import { createActionBridge } from "./actionBridge";
import { appKeyOperations } from "./apiKeyHost";
import type { AppDrawers } from "./drawers";
import { workflowBorderClass } from "./frame/border";
import { PreAuthHeader } from "./frame/Headers";
import { preloadDiagrams, preloadSolutionViews } from "./frame/solutionViews";
import { REVEAL_FALLBACK_MS, revealWindow, startApp } from "./startup";
import { Notice, createViewContext, solutionLooks, type ViewContext } from "./viewContext";
import "./app.css";

type MainViewComponent = (typeof import("./MainView"))["MainView"];
let mainView: MainViewComponent | null = null;
let mainViewLoad: Promise<MainViewComponent> | null = null;

/** The main view's chunk, fetched once (again after a failure). */
function loadMainView(): Promise<MainViewComponent> {
  mainViewLoad ??= import("./MainView").then(
    (m) => (mainView = m.MainView),
    (e: unknown) => {
      mainViewLoad = null;
      throw e;
    },
  );
  return mainViewLoad;
}

/** The root; `drawers` stands in for the main view's own (tests). */
export function App({ drawers }: { drawers?: AppDrawers }) {
  const [view] = useState(() => {
    const ctx = createAppContext();
    const flows = createFlows(ctx);
    return createViewContext(ctx, flows, createActionBridge(ctx, flows), appKeyOperations(ctx));
  });
  const { ctx, bridge } = view;
  const store = ctx.store;
  const auth = useAuth();
  const [Main, setMain] = useState<MainViewComponent | null>(() => mainView);
  const signedIn = !auth.authLoading && isSignedIn(auth.authStatus);

  useEffect(() => {
    const stop = startApp(ctx, bridge);
    const fallback = setTimeout(() => revealWindow(ctx), REVEAL_FALLBACK_MS);
    return () => {
      clearTimeout(fallback);
      stop();
      disposeAppContext(ctx);
    };
  }, [ctx, bridge]);

  // The main view's chunk is fetched once the sign-in screen is on screen
  // (below), or at once when the account is signed in: then the main view
  // is the first screen, and the reveal waits for it.
  const takeMainView = useCallback(() => {
    loadMainView().then(
      (m) => ctx.mounted && setMain(() => m),
      (e: unknown) => console.error("Failed to load the main view:", e),
    );
  }, [ctx]);
  useEffect(() => {
    if (signedIn && !Main) takeMainView();
  }, [signedIn, Main, takeMainView]);

  // The window shows once settings, window settings and the account status
  // (and for a signed-in account the main view) are in, with the next frame:
  // the one that draws the view they brought. The main view's chunk and,
  // once signed in, the solution views' are fetched after that: their parse
  // is long work that would hold back the first frame the user sees. The
  // streamed view is then warmed up in the settings' looks. Signed out, the
  // solution views wait: their libraries would hold the sign-in screen's
  // memory for answers it cannot ask for.
  const loaded = useStoreSelector(store, (s) => s.settingsLoaded && s.windowSettingsApplied);
  const ready = loaded && !auth.authLoading && (!signedIn || Main !== null);
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    if (!ready) return;
    void frames(1)
      .then(() => {
        if (ctx.mounted) revealWindow(ctx);
        return frames(2);
      })
      .then(() => {
        if (!ctx.mounted) return;
        takeMainView();
        setRevealed(true);
      });
  }, [ready, ctx, takeMainView]);
  useEffect(() => {
    if (!revealed || !signedIn) return;
    const state = store.get();
    preloadSolutionViews({ mode: state.settings?.ui.mode ?? "coding", ...solutionLooks(state) });
  }, [revealed, signedIn, store]);

  // Theme, mode and font scale follow the settings in use.
  const ui = useStoreSelector(store, (s) => {
    const u = s.settings?.ui;
    return u && { mode: u.mode, codingTheme: u.codingTheme, designTheme: u.designTheme, fontScale: u.fontScale };
  });
  useEffect(() => {
    const settings = store.get().settings;
    if (settings) applyTheme(settings);
  }, [store, ui?.mode, ui?.codingTheme, ui?.designTheme]);
  // A switch to design mode loads the diagram library ahead of the first answer.
  useEffect(() => {
    if (ui?.mode === "system-design") preloadDiagrams();
  }, [ui?.mode]);
  useEffect(() => applyMode(store.get().settings), [store, ui?.mode]);
  useEffect(() => applyFontScale(store.get().settings), [store, ui?.fontScale]);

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

  // The reader keeps their place when the streamed view gives way to the finished solution.
  const finished = useStoreSelector(store, (s) => (s.workflowState === "Solution" ? s.generatedSolution : null));
  useEffect(() => {
    const container = ctx.solutionContainer;
    if (!finished || !container || !ctx.viewingState) return;
    return restoreViewingState(container, ctx.viewingState);
  }, [finished, ctx]);

  const { logout } = auth;
  const onLogout = useCallback(() => {
    ctx.store.set({ settingsOpen: false });
    void logout();
  }, [ctx, logout]);

  if (!auth.authLoading && !isSignedIn(auth.authStatus)) return <SignInView view={view} auth={auth} />;

  if (auth.authLoading || !Main) {
    return (
      <div className="app-view">
        <PreAuthHeader />
        <Notice view={view} />
        <div className="app-loading">Loading...</div>
      </div>
    );
  }

  const userEmail = auth.authStatus.status === "unauthenticated" ? null : auth.authStatus.user_email;
  return <Main view={view} drawers={drawers} userEmail={userEmail} onLogout={onLogout} />;
}

/** The sign-in screen under the bare header, in the colours of the settings' theme. */
function SignInView({ view, auth }: { view: ViewContext; auth: UseAuth }) {
  const store = view.ctx.store;
  const border = useStoreSelector(store, workflowBorderClass);
  const appTheme = useStoreSelector(store, (s) => (s.settings ? modeTheme(s.settings).theme : null));
  const versions = useStoreSelector(store, (s) => ({ appVersion: s.appVersion, latestVersion: s.latestVersion }));
  const light = appTheme !== null ? isLightTheme(appTheme) : !!window.matchMedia?.("(prefers-color-scheme: light)").matches;
  return (
    <div className={`app-view ${border}`}>
      <PreAuthHeader />
      <Notice view={view} />
      <LoginScreen
        onLogin={(provider) => void auth.login(provider)}
        loading={auth.loginLoading}
        error={auth.loginError}
        appVersion={versions.appVersion}
        latestVersion={versions.latestVersion}
        logoSrc={light ? "/logo-light.png" : "/logo-dark.png"}
        logoOpacity={light ? 0.1 : 0.14}
      />
    </div>
  );
}
