// The page's side of the shell: commands to the back end and events from it.
//
// The shell keeps its message handler in a script world of its own, reachable
// only from the top frame of the app's page. This module talks to it through
// DOM events on `window`, whose details are plain strings:
//   page  -> shell  "tallowmere:invoke"  `${id}\n${JSON {cmd, args}}`
//   shell -> page   "tallowmere:reply"   `${id}\n${JSON {ok} | {err}}`
//   shell -> page   "tallowmere:event"   {event, payload: JSON text}

export const INVOKE_EVENT = "tallowmere:invoke";
export const REPLY_EVENT = "tallowmere:reply";
export const BACKEND_EVENT = "tallowmere:event";

export type InvokeArgs = Record<string, unknown>;

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

interface Listener {
  id: number;
  callback: EventCallback<unknown>;
}

interface BridgeState {
  nextId: number;
  pending: Map<number, Pending>;
  listeners: Map<string, Listener[]>;
  target: EventTarget | null;
}

const state: BridgeState = {
  nextId: 1,
  pending: new Map(),
  listeners: new Map(),
  target: null,
};

function onReply(e: globalThis.Event): void {
  const detail = (e as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  const cut = detail.indexOf("\n");
  if (cut < 0) return;
  const id = Number(detail.slice(0, cut));
  const call = state.pending.get(id);
  if (!call) return;
  state.pending.delete(id);
  let reply: { ok?: unknown; err?: unknown };
  try {
    reply = JSON.parse(detail.slice(cut + 1));
  } catch {
    call.reject("Malformed reply from the shell");
    return;
  }
  if (reply && typeof reply === "object" && "err" in reply) {
    call.reject(String(reply.err));
  } else {
    call.resolve(reply?.ok ?? null);
  }
}

function onBackendEvent(e: globalThis.Event): void {
  const detail = (e as CustomEvent<unknown>).detail as { event?: unknown; payload?: unknown } | null;
  if (!detail || typeof detail.event !== "string") return;
  const listeners = state.listeners.get(detail.event);
  if (!listeners || listeners.length === 0) return;
  let payload: unknown = null;
  if (typeof detail.payload === "string") {
    try {
      payload = JSON.parse(detail.payload);
    } catch {
      return;
    }
  }
  // A copy: a callback may unlisten while we iterate.
  for (const l of [...listeners]) {
    try {
      l.callback({ event: detail.event, id: l.id, payload });
    } catch (err) {
      console.error(`Listener of ${detail.event} failed:`, err);
    }
  }
}

function target(): EventTarget {
  if (!state.target) {
    state.target = globalThis.window ?? globalThis;
    state.target.addEventListener(REPLY_EVENT, onReply);
    state.target.addEventListener(BACKEND_EVENT, onBackendEvent);
  }
  return state.target;
}

/** Sends a command to the back end; resolves with its JSON answer, rejects with its error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const t = target();
  const id = state.nextId++;
  let message: string;
  try {
    message = JSON.stringify({ cmd, args });
  } catch (err) {
    return Promise.reject(`invalid args for command ${cmd}: ${String(err)}`);
  }
  return new Promise<T>((resolve, reject) => {
    state.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    t.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail: `${id}\n${message}` }));
  });
}

/** Calls one of the shell's own operations ("plugin:<module>|<operation>"). */
export function invokePlugin<T = unknown>(module: string, operation: string, args: InvokeArgs = {}): Promise<T> {
  return invoke<T>(`plugin:${module}|${operation}`, args);
}

/** Listens to a named back-end event; the returned function stops listening. */
export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  target();
  const local = { id: 0, callback: callback as EventCallback<unknown> };
  const list = state.listeners.get(event) ?? [];
  list.push(local);
  state.listeners.set(event, list);
  const drop = () => {
    const current = state.listeners.get(event);
    if (!current) return;
    const i = current.indexOf(local);
    if (i >= 0) current.splice(i, 1);
    if (current.length === 0) state.listeners.delete(event);
  };
  try {
    local.id = await invokePlugin<number>("event", "listen", { event });
  } catch (err) {
    drop();
    throw err;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    drop();
    invokePlugin("event", "unlisten", { event, eventId: local.id }).catch(() => {});
  };
}

/** Like `listen`, but only for the first event. */
export async function once<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    unlisten?.();
    callback(e);
  });
  if (fired) unlisten();
  return unlisten;
}

/** Sends an event to every page of the application (this one included). */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invokePlugin("event", "emit", { event, payload: payload ?? null });
}

/** For tests: forget pending calls and listeners. */
export function resetBridgeForTests(): void {
  if (state.target) {
    state.target.removeEventListener(REPLY_EVENT, onReply);
    state.target.removeEventListener(BACKEND_EVENT, onBackendEvent);
  }
  state.target = null;
  state.pending.clear();
  state.listeners.clear();
  state.nextId = 1;
}
