// The account: sign-in through the browser, the callback exchange, sign-out.
import { invoke } from "../bridge";

export type AuthStatus =
  | { status: "authenticated"; user_email: string; expires_at: string }
  | { status: "grace_period"; user_email: string; reason: string }
  | { status: "unauthenticated"; reason: string };

export type SignInProvider = "github" | "google";

/** Sent by the back end whenever the account's sign-in state changes. */
export const AUTH_STATE_CHANGED_EVENT = "auth-state-changed";

export function getAuthState(): Promise<AuthStatus> {
  return invoke("get_auth_state");
}

/** Starts a sign-in; answers the service's sign-in address to open in the browser. */
export function authLogin(provider: SignInProvider): Promise<string> {
  return invoke("auth_login", { provider });
}

/** Exchanges the callback's code for a session; answers the new account status. */
export function authHandleCallback(code: string, oauthState: string | null): Promise<AuthStatus> {
  return invoke("auth_handle_callback", { code, oauthState });
}

/** Resolves when `oauthState` is the pending sign-in's state (which it consumes). */
export function validateOauthState(oauthState: string): Promise<void> {
  return invoke("validate_oauth_state", { oauthState });
}

export function authLogout(): Promise<void> {
  return invoke("auth_logout");
}

/** Reports a solved catalogue problem to the service (once per problem; nothing without a session). */
export function sendProblemEvent(problemId: string, category: "coding" | "system_design"): Promise<void> {
  return invoke("send_problem_event", { problemId, category });
}
