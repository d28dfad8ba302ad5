// A fake back end for browser tests. It is installed into a browser context
// before any page script runs and speaks the page bridge's own protocol
// (src/shell/bridge.ts): it takes every "tallowmere:invoke" event, records
// the command with its arguments, answers with "tallowmere:reply" from what
// the test scripted, and sends "tallowmere:event" events on request. A unit
// test under jsdom attaches it to its own window instead (`attachWindow`).
import type { BrowserContext } from "playwright-core";
import { BACKEND_EVENT, INVOKE_EVENT, REPLY_EVENT } from "../../src/shell/bridge";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  /** 0, 1, … in the order the calls arrived. */
  seq: number;
}

/** A reply: a value for the promise, or an error text for its rejection. */
export type Reply = { ok: unknown } | { err: string };

/** Computes a reply: return a value, or throw a text (or Error) to reject. */
export type Handler = (args: Record<string, unknown>, call: Call) => unknown;

/** A call held back until the test lets it go. */
export interface Held {
  /** Resolves with the call once it has arrived. */
  readonly called: Promise<Call>;
  resolve(value?: unknown): void;
  reject(message: string): void;
}

type Step = { kind: "reply"; reply: Reply } | { kind: "hold"; held: HeldCall };

class HeldCall implements Held {
  readonly called: Promise<Call>;
  arrived!: (call: Call) => void;
  private settle: ((reply: Reply) => void) | null = null;
  private early: Reply | null = null;

  constructor() {
    this.called = new Promise((resolve) => (this.arrived = resolve));
  }
  wait(): Promise<Reply> {
    if (this.early) return Promise.resolve(this.early);
    return new Promise((resolve) => (this.settle = resolve));
  }
  private answer(reply: Reply) {
    if (this.settle) this.settle(reply);
    else this.early = reply;
  }
  resolve(value: unknown = null) {
    this.answer({ ok: value });
  }
  reject(message: string) {
    this.answer({ err: message });
  }
}

// What the shell's own operations answer when a test scripts nothing else.
function shellDefaults(): Map<string, Handler> {
  let nextListener = 1;
  const monitor = {
    name: "Virtual-1",
    position: { x: 0, y: 0 },
    size: { width: 1920, height: 1080 },
    workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
    scaleFactor: 1,
  };
  const constant = (value: unknown): Handler => () => value;
  const entries: [string, Handler][] = [
    ["plugin:event|listen", () => nextListener++],
    ["plugin:event|unlisten", constant(null)],
    ["plugin:event|emit", constant(null)],
    ["plugin:app|version", constant("1.3.3")],
    ["plugin:app|name", constant("Tallowmere")],
    ["plugin:app|identifier", constant("com.tallowmere.tallowmere-ai")],
    ["plugin:window|scale_factor", constant(1)],
    ["plugin:window|outer_position", constant({ x: 0, y: 0 })],
    ["plugin:window|inner_position", constant({ x: 0, y: 0 })],
    ["plugin:window|outer_size", constant({ width: 800, height: 600 })],
    ["plugin:window|inner_size", constant({ width: 800, height: 600 })],
    ["plugin:window|current_monitor", constant(monitor)],
    ["plugin:window|primary_monitor", constant(monitor)],
    ["plugin:window|available_monitors", constant([monitor])],
    ["plugin:window|is_visible", constant(true)],
    ["plugin:window|is_always_on_top", constant(false)],
    ["plugin:deep-link|get_current", constant(null)],
  ];
  for (const op of [
    "show",
    "minimize",
    "close",
    "start_dragging",
    "set_position",
    "set_always_on_top",
    "internal_toggle_maximize",
  ])
    entries.push([`plugin:window|${op}`, constant(null)]);
  entries.push(["plugin:opener|open_url", constant(null)]);
  return new Map(entries);
}

const BINDING = "__tallowmereFakeBackend";

// Runs in every page before its own scripts.
function pageSide(names: { binding: string; invoke: string; reply: string }) {
  const call = (window as unknown as Record<string, (m: string) => Promise<string | null>>)[names.binding];
  window.addEventListener(names.invoke, (e) => {
    const detail = (e as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut < 0) return;
    const id = detail.slice(0, cut);
    call(detail.slice(cut + 1)).then((reply) => {
      if (reply !== null) window.dispatchEvent(new CustomEvent(names.reply, { detail: `${id}\n${reply}` }));
    });
  });
}

export class FakeBackend {
  private readonly log: Call[] = [];
  private readonly queues = new Map<string, Step[]>();
  private readonly always = new Map<string, Handler>();
  private readonly defaults = shellDefaults();
  private readonly waiters = new Set<() => void>();
  private readonly missing: string[] = [];
  private context: BrowserContext | null = null;
  private local: Window | null = null;

  /** Installs the back end into a context; call before the first page opens. */
  async attach(context: BrowserContext): Promise<void> {
    this.context = context;
    await context.exposeBinding(BINDING, (_source, message: string) => this.receive(message));
    await context.addInitScript(pageSide, { binding: BINDING, invoke: INVOKE_EVENT, reply: REPLY_EVENT });
  }

  /** Installs the back end into this very window (a unit test under jsdom); the returned function removes it. */
  attachWindow(win: Window): () => void {
    this.local = win;
    const onInvoke = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail !== "string") return;
      const cut = detail.indexOf("\n");
      if (cut < 0) return;
      const id = detail.slice(0, cut);
      void this.receive(detail.slice(cut + 1)).then((reply) => {
        if (reply !== null) win.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: `${id}\n${reply}` }));
      });
    };
    win.addEventListener(INVOKE_EVENT, onInvoke);
    return () => {
      win.removeEventListener(INVOKE_EVENT, onInvoke);
      this.local = null;
    };
  }

  /** Every later call of `cmd` answers `value` (after anything queued). */
  reply(cmd: string, value: unknown): this {
    this.always.set(cmd, () => value);
    return this;
  }

  /** Every later call of `cmd` is rejected with `message`. */
  fail(cmd: string, message: string): this {
    this.always.set(cmd, () => {
      throw message;
    });
    return this;
  }

  /** Every later call of `cmd` answers what `handler` returns or throws. */
  handle(cmd: string, handler: Handler): this {
    this.always.set(cmd, handler);
    return this;
  }

  /** The next call of `cmd` answers `value`; queued steps go in order. */
  replyOnce(cmd: string, value: unknown): this {
    this.queue(cmd).push({ kind: "reply", reply: { ok: value } });
    return this;
  }

  /** The next call of `cmd` is rejected with `message`. */
  failOnce(cmd: string, message: string): this {
    this.queue(cmd).push({ kind: "reply", reply: { err: message } });
    return this;
  }

  /** The next call of `cmd` waits until the test resolves or rejects it. */
  hold(cmd: string): Held {
    const held = new HeldCall();
    this.queue(cmd).push({ kind: "hold", held });
    return held;
  }

  /** Recorded calls, of one command or of all. */
  calls(cmd?: string): Call[] {
    return this.log.filter((c) => cmd === undefined || c.cmd === cmd);
  }

  /** Commands called that had no reply scripted (they were rejected). */
  unscripted(): string[] {
    return [...this.missing];
  }

  /** Resolves with the `count`-th call of `cmd` once it has arrived. */
  waitForCall(cmd: string, count = 1, timeoutMs = 5000): Promise<Call> {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.calls(cmd);
        if (found.length < count) return false;
        this.waiters.delete(check);
        clearTimeout(timer);
        resolve(found[count - 1]);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters.delete(check);
        const seen = this.log.map((c) => c.cmd).join(", ") || "none";
        reject(new Error(`${cmd} was not called ${count} time(s) within ${timeoutMs} ms (calls: ${seen})`));
      }, timeoutMs);
      if (!check()) this.waiters.add(check);
    });
  }

  /** Sends a back-end event with a JSON payload to every page of the context. */
  async emit(event: string, payload: unknown = null): Promise<void> {
    const text = JSON.stringify(payload ?? null);
    if (this.local) {
      this.local.dispatchEvent(new CustomEvent(BACKEND_EVENT, { detail: { event, payload: text } }));
      return;
    }
    const pages = this.context?.pages() ?? [];
    await Promise.all(
      pages.map((p) =>
        p.evaluate(
          ([name, event, payload]) => window.dispatchEvent(new CustomEvent(name, { detail: { event, payload } })),
          [BACKEND_EVENT, event, text] as const,
        ),
      ),
    );
  }

  private queue(cmd: string): Step[] {
    let q = this.queues.get(cmd);
    if (!q) this.queues.set(cmd, (q = []));
    return q;
  }

  private async receive(message: string): Promise<string | null> {
    let parsed: { cmd?: unknown; args?: unknown };
    try {
      parsed = JSON.parse(message);
    } catch {
      return JSON.stringify({ err: "Malformed message" });
    }
    const cmd = String(parsed.cmd);
    const args = (parsed.args && typeof parsed.args === "object" ? parsed.args : {}) as Record<string, unknown>;
    const call: Call = { cmd, args, seq: this.log.length };
    this.log.push(call);
    for (const w of [...this.waiters]) w();

    const reply = await this.answer(call);
    // The shell sends an emitted event to every page, the sender included.
    if (cmd === "plugin:event|emit" && "ok" in reply) {
      void this.emit(String(args.event), args.payload ?? null).catch(() => {});
    }
    return JSON.stringify(reply);
  }

  private async answer(call: Call): Promise<Reply> {
    const step = this.queues.get(call.cmd)?.shift();
    if (step?.kind === "reply") return step.reply;
    if (step?.kind === "hold") {
      step.held.arrived(call);
      return step.held.wait();
    }
    const handler = this.always.get(call.cmd) ?? this.defaults.get(call.cmd);
    if (!handler) {
      this.missing.push(call.cmd);
      return { err: `fake back end: no reply scripted for ${call.cmd}` };
    }
    try {
      return { ok: (await handler(call.args, call)) ?? null };
    } catch (e) {
      return { err: e instanceof Error ? e.message : String(e) };
    }
  }
}
