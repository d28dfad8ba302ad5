import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthController } from "./controller";

// A bridge whose events the test sends; a registration can be held back.
const events = vi.hoisted(() => {
  const handlers = new Map<string, Set<(e: { payload: unknown }) => void>>();
  const held = new Map<string, () => void>();
  let pendingLink: Promise<string | null> = Promise.resolve(null);
  return {
    handlers,
    held,
    setPendingLink: (p: Promise<string | null>) => (pendingLink = p),
    emit(name: string, payload?: unknown) {
      for (const h of [...(handlers.get(name) ?? [])]) h({ payload });
    },
    module: {
      invoke: async (cmd: string) => {
        if (cmd === "consume_pending_deep_link") return pendingLink;
        throw `no reply scripted for ${cmd}`;
      },
      invokePlugin: async () => {
        throw "no plugin in this test";
      },
      listen: async (name: string, h: (e: { payload: unknown }) => void) => {
        const add = () => {
          if (!handlers.has(name)) handlers.set(name, new Set());
          handlers.get(name)!.add(h);
        };
        if (held.has(name)) await new Promise<void>((resolve) => held.set(name, resolve));
        add();
        return () => handlers.get(name)?.delete(h);
      },
    },
  };
});
vi.mock("../shell/bridge", () => events.module);

const { startAuth } = await import("./useAuth");

function fakeAuth() {
  return {
    refreshAuth: vi.fn(async () => {}),
    handleAuthCallbackUrl: vi.fn(async () => {}),
  } as unknown as AuthController & {
    refreshAuth: ReturnType<typeof vi.fn>;
    handleAuthCallbackUrl: ReturnType<typeof vi.fn>;
  };
}

const CALLBACK = "tallowmere://auth/callback?code=c1&state=s1";

beforeEach(() => {
  events.handlers.clear();
  events.held.clear();
  events.setPendingLink(Promise.resolve(null));
});

describe("the sign-in state holder's listeners", () => {
  it("read the status, take callbacks from both deep-link events and the start-up link, and follow account changes", async () => {
    events.setPendingLink(Promise.resolve(CALLBACK));
    const auth = fakeAuth();
    startAuth(auth);
    expect(auth.refreshAuth).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(auth.handleAuthCallbackUrl).toHaveBeenCalledWith(CALLBACK));

    events.emit("deep-link://new-url", ["tallowmere://a", "tallowmere://b"]);
    events.emit("deep-link-received", "tallowmere://c");
    events.emit("auth-state-changed");
    expect(auth.handleAuthCallbackUrl.mock.calls.map((c) => c[0])).toEqual([
      CALLBACK,
      "tallowmere://a",
      "tallowmere://b",
      "tallowmere://c",
    ]);
    expect(auth.refreshAuth).toHaveBeenCalledTimes(2);
  });

  it("are all gone once it ends, also those still being registered and a start-up link still on its way", async () => {
    let link!: (url: string) => void;
    events.setPendingLink(new Promise((resolve) => (link = resolve)));
    events.held.set("auth-state-changed", () => {});
    const auth = fakeAuth();
    const stop = startAuth(auth);
    await vi.waitFor(() => expect(events.handlers.get("deep-link-received")?.size).toBe(1));
    stop();
    events.held.get("auth-state-changed")!(); // the registration arrives after the end
    link(CALLBACK);
    await new Promise((r) => setTimeout(r, 0));

    for (const name of ["deep-link://new-url", "deep-link-received", "auth-state-changed"])
      expect(events.handlers.get(name)?.size ?? 0).toBe(0);
    events.emit("auth-state-changed");
    events.emit("deep-link-received", CALLBACK);
    expect(auth.handleAuthCallbackUrl).not.toHaveBeenCalled();
    expect(auth.refreshAuth).toHaveBeenCalledTimes(1);
  });
});
