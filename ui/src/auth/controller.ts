// The account status as the UI knows it, and the sign-in steps: start a
// sign-in in the browser, take the callback back, sign out.
import { createStore, type Store } from "../model/store";
import type { AuthStatus, SignInProvider } from "../shell/commands/auth";
import { isAuthCallbackError, parseAuthCallback } from "./callback";
import { errorText } from "../shell/errors";

export interface AuthState {
  authStatus: AuthStatus;
  /** A status read or a callback exchange is under way. */
  authLoading: boolean;
  /** The sign-in address is being fetched and handed to the browser. */
  loginLoading: boolean;
  /** Shown under the sign-in buttons. */
  loginError: string | null;
}

/** The back-end operations sign-in needs (the typed command wrappers in the app). */
export interface AuthApi {
  getAuthState(): Promise<AuthStatus>;
  authLogin(provider: SignInProvider): Promise<string>;
  authHandleCallback(code: string, oauthState: string | null): Promise<AuthStatus>;
  validateOauthState(oauthState: string): Promise<void>;
  authLogout(): Promise<void>;
  bringToFocus(): Promise<void>;
  openUrl(url: string): Promise<void>;
}

export function isAuthenticated(s: AuthStatus): boolean {
  return s.status === "authenticated";
}

export function isGracePeriod(s: AuthStatus): boolean {
  return s.status === "grace_period";
}

/** Signed in: a live session, or within the grace period after it. */
export function isSignedIn(s: AuthStatus): boolean {
  return isAuthenticated(s) || isGracePeriod(s);
}

export function initialAuthState(): AuthState {
  return {
    authStatus: { status: "unauthenticated", reason: "Loading..." },
    authLoading: true,
    loginLoading: false,
    loginError: null,
  };
}

export interface AuthController {
  store: Store<AuthState>;
  refreshAuth(): Promise<void>;
  login(provider: SignInProvider): Promise<void>;
  logout(): Promise<void>;
  handleAuthCallbackUrl(url: string): Promise<void>;
}

export function createAuthController(api: AuthApi): AuthController {
  const store = createStore<AuthState>(initialAuthState());
  // A callback reaches the page up to three times (both deep-link events of
  // a second launch, and the start-up link): each URL is exchanged once.
  const handled = new Set<string>();
  // While an exchange runs, a status read that ends does not end the loading.
  let exchanging = 0;

  const refreshAuth = async () => {
    try {
      const authStatus = await api.getAuthState();
      store.set({ authStatus, authLoading: exchanging > 0 });
    } catch (e) {
      store.set({ authStatus: { status: "unauthenticated", reason: errorText(e) }, authLoading: exchanging > 0 });
    }
  };

  const handleAuthCallbackUrl = async (url: string) => {
    const callback = parseAuthCallback(url);
    if (!callback) return;
    if (handled.has(url)) {
      console.info("Sign-in callback already handled; ignoring the repeat");
      return;
    }
    handled.add(url);

    if (isAuthCallbackError(callback)) {
      if (!callback.state) {
        console.error("OAuth error callback missing state parameter");
        return;
      }
      try {
        await api.validateOauthState(callback.state);
        store.set({ loginError: callback.error_description ?? callback.error });
      } catch (e) {
        console.error("Invalid OAuth state in error callback:", e);
      }
      return;
    }

    store.set({ authLoading: true });
    exchanging++;
    try {
      const authStatus = await api.authHandleCallback(callback.code, callback.state);
      exchanging--;
      // Status and loading flag change together: the App resets the session
      // on the change from signed out to signed in.
      store.set({ authStatus, authLoading: exchanging > 0 });
      api.bringToFocus().catch(() => {});
    } catch (e) {
      exchanging--;
      // A failed exchange never signs out an account that is signed in.
      if (isSignedIn(store.get().authStatus)) {
        console.error("Sign-in callback failed:", e);
        store.set({ authLoading: exchanging > 0 });
      } else {
        store.set({ authStatus: { status: "unauthenticated", reason: errorText(e) }, authLoading: exchanging > 0 });
      }
    }
  };

  const login = async (provider: SignInProvider) => {
    store.set({ loginError: null, loginLoading: true });
    try {
      const url = await api.authLogin(provider);
      await api.openUrl(url);
    } catch (e) {
      console.error("Failed to start auth login:", e);
      store.set({ loginError: errorText(e) });
    } finally {
      store.set({ loginLoading: false });
    }
  };

  const logout = async () => {
    try {
      await api.authLogout();
      store.set({ authStatus: { status: "unauthenticated", reason: "Logged out" } });
    } catch (e) {
      console.error("Failed to log out:", e);
    }
  };

  return { store, refreshAuth, login, logout, handleAuthCallbackUrl };
}
