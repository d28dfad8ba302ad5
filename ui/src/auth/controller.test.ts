import { describe, expect, it, vi } from "vitest";
import type { AuthStatus } from "../shell/commands/auth";
import { createAuthController, type AuthApi } from "./controller";

const SIGNED_IN: AuthStatus = { status: "authenticated", user_email: "ada@example.com", expires_at: "2099-01-01T00:00:00Z" };
const CALLBACK = "tallowmere://auth/callback?code=c1&state=s1";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function api(overrides: Partial<AuthApi> = {}): AuthApi {
  return {
    getAuthState: vi.fn(async () => ({ status: "unauthenticated", reason: "Not logged in" }) as AuthStatus),
    authLogin: vi.fn(async () => "https://service.example/auth/github?state=s1"),
    authHandleCallback: vi.fn(async () => SIGNED_IN),
    validateOauthState: vi.fn(async () => {}),
    authLogout: vi.fn(async () => {}),
    bringToFocus: vi.fn(async () => {}),
    openUrl: vi.fn(async () => {}),
    ...overrides,
  };
}

describe("the sign-in callback", () => {
  it("is exchanged once however often it arrives, and a repeat never signs the account out", async () => {
    const exchange = deferred<AuthStatus>();
    const backend = api({
      authHandleCallback: vi
        .fn()
        .mockReturnValueOnce(exchange.promise)
        .mockRejectedValue("No pending OAuth state: callback without login initiation"),
    });
    const auth = createAuthController(backend);
    const first = auth.handleAuthCallbackUrl(CALLBACK);
    // The second launch's other event and the start-up link, while the first exchange runs.
    await auth.handleAuthCallbackUrl(CALLBACK);
    await auth.handleAuthCallbackUrl(CALLBACK);
    expect(auth.store.get().authLoading).toBe(true);
    exchange.resolve(SIGNED_IN);
    await first;
    expect(backend.authHandleCallback).toHaveBeenCalledTimes(1);
    expect(backend.authHandleCallback).toHaveBeenCalledWith("c1", "s1");
    expect(auth.store.get()).toMatchObject({ authStatus: SIGNED_IN, authLoading: false });
    expect(backend.bringToFocus).toHaveBeenCalledTimes(1);

    // Another callback that fails (an old URL replayed) leaves the account signed in.
    await auth.handleAuthCallbackUrl("tallowmere://auth/callback?code=old&state=s0");
    expect(auth.store.get()).toMatchObject({ authStatus: SIGNED_IN, authLoading: false });
  });

  it("that fails while signed out shows the sign-in screen again with the reason", async () => {
    const auth = createAuthController(api({ authHandleCallback: vi.fn().mockRejectedValue("OAuth state mismatch: possible CSRF attack") }));
    await auth.handleAuthCallbackUrl(CALLBACK);
    expect(auth.store.get()).toMatchObject({
      authStatus: { status: "unauthenticated", reason: "OAuth state mismatch: possible CSRF attack" },
      authLoading: false,
      loginError: null,
    });
  });

  it("without a state is still sent, with a null state", async () => {
    const backend = api();
    await createAuthController(backend).handleAuthCallbackUrl("tallowmere://auth/callback?code=c1");
    expect(backend.authHandleCallback).toHaveBeenCalledWith("c1", null);
  });

  it.each([
    ["tallowmere://auth/callback?error=access_denied&error_description=You%20cancelled&state=s1", "ok", "You cancelled"],
    ["tallowmere://auth/callback?error=access_denied&state=s1", "ok", "access_denied"],
    ["tallowmere://auth/callback?error=access_denied&state=forged", "refused", null],
    ["tallowmere://auth/callback?error=access_denied", "unchecked", null],
  ])("with an error (%s) shows it only once the back end confirms its state", async (url, check, shown) => {
    const backend = api({
      validateOauthState: vi.fn(async () => {
        if (check === "refused") throw "OAuth state mismatch: possible CSRF attack";
      }),
    });
    const auth = createAuthController(backend);
    await auth.handleAuthCallbackUrl(url);
    expect(auth.store.get().loginError).toBe(shown);
    expect(backend.validateOauthState).toHaveBeenCalledTimes(check === "unchecked" ? 0 : 1);
    expect(backend.authHandleCallback).not.toHaveBeenCalled();
    expect(auth.store.get().authStatus.status).toBe("unauthenticated");
  });

  it("ignores URLs that are no callback", async () => {
    const backend = api();
    const auth = createAuthController(backend);
    await auth.handleAuthCallbackUrl("tallowmere://settings");
    expect(backend.authHandleCallback).not.toHaveBeenCalled();
    expect(auth.store.get().authLoading).toBe(true); // still the start-up read's
  });
});

describe("status, sign-in and sign-out", () => {
  it("reads the status, or keeps the read's failure as the reason", async () => {
    const auth = createAuthController(api({ getAuthState: vi.fn().mockResolvedValueOnce(SIGNED_IN).mockRejectedValueOnce("Failed to read session") }));
    expect(auth.store.get()).toMatchObject({ authStatus: { status: "unauthenticated", reason: "Loading..." }, authLoading: true });
    await auth.refreshAuth();
    expect(auth.store.get()).toMatchObject({ authStatus: SIGNED_IN, authLoading: false });
    await auth.refreshAuth();
    expect(auth.store.get().authStatus).toEqual({ status: "unauthenticated", reason: "Failed to read session" });
  });

  it("opens the sign-in address in the browser; loading ends once it is handed over", async () => {
    const opened = deferred<void>();
    const backend = api({ openUrl: vi.fn(() => opened.promise) });
    const auth = createAuthController(backend);
    const login = auth.login("github");
    expect(auth.store.get().loginLoading).toBe(true);
    await vi.waitFor(() => expect(backend.openUrl).toHaveBeenCalledWith("https://service.example/auth/github?state=s1"));
    opened.resolve();
    await login;
    expect(auth.store.get()).toMatchObject({ loginLoading: false, loginError: null });
  });

  it("shows why a sign-in could not start", async () => {
    const auth = createAuthController(api({ authLogin: vi.fn().mockRejectedValue("Unsupported OAuth provider: gitlab") }));
    await auth.login("github");
    expect(auth.store.get()).toMatchObject({ loginLoading: false, loginError: "Unsupported OAuth provider: gitlab" });
    // A new attempt clears the old message first.
    const retry = auth.login("google");
    expect(auth.store.get().loginError).toBeNull();
    await retry;
  });

  it("signs out, and a failed sign-out changes nothing", async () => {
    const auth = createAuthController(api({ getAuthState: vi.fn(async () => SIGNED_IN), authLogout: vi.fn().mockRejectedValueOnce("disk full").mockResolvedValue(undefined) }));
    await auth.refreshAuth();
    await auth.logout();
    expect(auth.store.get().authStatus).toEqual(SIGNED_IN);
    await auth.logout();
    expect(auth.store.get().authStatus).toEqual({ status: "unauthenticated", reason: "Logged out" });
  });
});

describe("loading", () => {
  it("stays on while an exchange runs, even when a status read ends meanwhile", async () => {
    const exchange = deferred<AuthStatus>();
    const backend = api({ authHandleCallback: vi.fn(() => exchange.promise), getAuthState: vi.fn(async () => SIGNED_IN) });
    const auth = createAuthController(backend);
    const running = auth.handleAuthCallbackUrl(CALLBACK);
    await auth.refreshAuth(); // the back end's account change, sent before the exchange answers
    expect(auth.store.get()).toMatchObject({ authStatus: SIGNED_IN, authLoading: true });
    exchange.resolve(SIGNED_IN);
    await running;
    expect(auth.store.get().authLoading).toBe(false);
  });
});
