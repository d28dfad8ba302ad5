// The sign-in state holder of the App: reads the account status at start,
// takes sign-in callbacks from every way they arrive, and follows the back
// end's account changes.
import { useEffect, useState } from "react";
import { useStore } from "../model/store";
import { listen } from "../shell/bridge";
import { onOpenUrl, openUrl } from "../shell/api";
import {
  AUTH_STATE_CHANGED_EVENT,
  authHandleCallback,
  authLogin,
  authLogout,
  getAuthState,
  validateOauthState,
  type AuthStatus,
  type SignInProvider,
} from "../shell/commands/auth";
import { listenerSet } from "../shell/listeners";
import { consumePendingDeepLink } from "../shell/commands/deepLink";
import { bringToFocus } from "../shell/commands/window";
import { createAuthController, type AuthApi, type AuthController } from "./controller";

export const DEEP_LINK_RECEIVED_EVENT = "deep-link-received";

const backend: AuthApi = {
  getAuthState,
  authLogin,
  authHandleCallback,
  validateOauthState,
  authLogout,
  bringToFocus,
  openUrl,
};

export interface UseAuth {
  authStatus: AuthStatus;
  authLoading: boolean;
  loginLoading: boolean;
  loginError: string | null;
  login(provider: SignInProvider): Promise<void>;
  logout(): Promise<void>;
  refreshAuth(): Promise<void>;
}

/** Registers the controller's listeners; the returned function removes them (also those still arriving). */
export function startAuth(auth: AuthController): () => void {
  let ended = false;
  const listeners = listenerSet();
  const keep = listeners.add;

  void auth.refreshAuth();
  keep(onOpenUrl((urls) => urls.forEach((url) => void auth.handleAuthCallbackUrl(url))));
  keep(listen<string>(DEEP_LINK_RECEIVED_EVENT, (e) => void auth.handleAuthCallbackUrl(e.payload)));
  consumePendingDeepLink()
    .then((url) => {
      if (url && !ended) void auth.handleAuthCallbackUrl(url);
    })
    .catch((e) => console.error("Failed to read the start-up deep link:", e));
  keep(listen(AUTH_STATE_CHANGED_EVENT, () => void auth.refreshAuth()));
  return () => {
    ended = true;
    listeners.removeAll();
  };
}

export function useAuth(api: AuthApi = backend): UseAuth {
  const [auth] = useState(() => createAuthController(api));
  useEffect(() => startAuth(auth), [auth]);
  const state = useStore(auth.store);
  return { ...state, login: auth.login, logout: auth.logout, refreshAuth: auth.refreshAuth };
}
