// A stand-in for the page bridge in unit tests: records every command and
// answers from handlers (a thrown value rejects the call).
//
//   import { fake } from "../../test/unit/fakeInvoke";
//   vi.mock("../shell/bridge", async () => (await import("../../test/unit/fakeInvoke")).fake.bridgeModule());
//   fake.on("read_settings", () => settings);
export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export function createFakeInvoke() {
  const calls: FakeCall[] = [];
  const handlers = new Map<string, FakeHandler>();
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = handlers.get(cmd);
    if (!h) throw `no reply scripted for ${cmd}`;
    return h(args);
  };
  return {
    calls,
    invoke,
    on(cmd: string, handler: FakeHandler) {
      handlers.set(cmd, handler);
    },
    /** Calls of one command, oldest first. */
    of(cmd: string): FakeCall[] {
      return calls.filter((c) => c.cmd === cmd);
    },
    reset() {
      calls.length = 0;
      handlers.clear();
    },
    /** A replacement for src/shell/bridge. */
    bridgeModule() {
      return {
        invoke,
        invokePlugin: (module: string, op: string, args?: Record<string, unknown>) => invoke(`plugin:${module}|${op}`, args),
        listen: async () => () => {},
      };
    },
  };
}

/** The one fake a test file mocks the bridge with:
 *    vi.mock("../shell/bridge", async () => (await import("../../test/unit/fakeInvoke")).fake.bridgeModule());
 */
export const fake = createFakeInvoke();
