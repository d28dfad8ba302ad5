import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BACKEND_EVENT, INVOKE_EVENT, REPLY_EVENT, invoke, listen, resetBridgeForTests } from "./bridge";

// Stands in for the shell: records invocations and answers them on demand.
class FakeShell {
  calls: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
  constructor(private readonly target: EventTarget) {
    target.addEventListener(INVOKE_EVENT, (e) => {
      const detail = (e as CustomEvent<string>).detail;
      const cut = detail.indexOf("\n");
      const msg = JSON.parse(detail.slice(cut + 1));
      this.calls.push({ id: Number(detail.slice(0, cut)), ...msg });
    });
  }
  reply(id: number, body: string) {
    this.target.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: `${id}\n${body}` }));
  }
  event(event: string, payload: string) {
    this.target.dispatchEvent(new CustomEvent(BACKEND_EVENT, { detail: { event, payload } }));
  }
  // Answers every listen call with an id.
  autoListen() {
    for (const c of this.calls.filter((c) => c.cmd === "plugin:event|listen")) this.reply(c.id, `{"ok":${c.id}}`);
  }
}

let shell: FakeShell;

beforeEach(() => {
  const target = new EventTarget();
  (globalThis as { window?: unknown }).window = target;
  shell = new FakeShell(target);
});

afterEach(() => {
  resetBridgeForTests();
  delete (globalThis as { window?: unknown }).window;
});

describe("invoke", () => {
  it("sends the command with its arguments and resolves with the answer", async () => {
    const p = invoke<{ n: number }>("read_settings", { a: 1 });
    expect(shell.calls).toEqual([{ id: 1, cmd: "read_settings", args: { a: 1 } }]);
    shell.reply(1, '{"ok":{"n":2}}');
    await expect(p).resolves.toEqual({ n: 2 });
  });

  it("rejects with the error text", async () => {
    const p = invoke("nope");
    shell.reply(1, '{"err":"Command nope not found"}');
    await expect(p).rejects.toBe("Command nope not found");
  });

  it("matches answers that arrive out of order and ignores unknown or repeated ones", async () => {
    const a = invoke("a");
    const b = invoke("b");
    shell.reply(99, '{"ok":"stray"}');
    shell.reply(2, '{"ok":"B"}');
    shell.reply(1, '{"ok":"A"}');
    shell.reply(1, '{"ok":"again"}');
    await expect(a).resolves.toBe("A");
    await expect(b).resolves.toBe("B");
  });

  it("answers null for an ok without a value and rejects a malformed reply", async () => {
    const a = invoke("a");
    const b = invoke("b");
    shell.reply(1, '{"ok":null}');
    shell.reply(2, "not json");
    await expect(a).resolves.toBeNull();
    await expect(b).rejects.toBe("Malformed reply from the shell");
  });
});

describe("listen", () => {
  it("delivers parsed payloads until unlistened", async () => {
    const seen: unknown[] = [];
    const pending = listen<{ action: string }>("hotkey-triggered", (e) => seen.push(e.payload));
    shell.autoListen();
    const unlisten = await pending;
    expect(shell.calls[0]).toMatchObject({ cmd: "plugin:event|listen", args: { event: "hotkey-triggered" } });

    shell.event("hotkey-triggered", '{"action":"capture","state":"pressed"}');
    shell.event("other", '"ignored"');
    unlisten();
    shell.event("hotkey-triggered", '{"action":"late"}');

    expect(seen).toEqual([{ action: "capture", state: "pressed" }]);
    expect(shell.calls.at(-1)).toMatchObject({
      cmd: "plugin:event|unlisten",
      args: { event: "hotkey-triggered", eventId: 1 },
    });
  });

  it("keeps other listeners when one throws or unlistens during delivery", async () => {
    const seen: string[] = [];
    let unlistenFirst: () => void = () => {};
    const p1 = listen<string>("e", () => {
      seen.push("first");
      unlistenFirst();
      throw new Error("boom");
    });
    const p2 = listen<string>("e", (ev) => seen.push(`second:${ev.payload}`));
    shell.autoListen();
    unlistenFirst = await p1;
    await p2;
    const errors = console.error;
    console.error = () => {};
    try {
      shell.event("e", '"x"');
      shell.event("e", '"y"');
    } finally {
      console.error = errors;
    }
    expect(seen).toEqual(["first", "second:x", "second:y"]);
  });

  it("forgets the listener when the shell refuses it", async () => {
    const seen: unknown[] = [];
    const p = listen("e", (ev) => seen.push(ev.payload));
    shell.reply(1, '{"err":"Command plugin:event|listen not allowed by ACL"}');
    await expect(p).rejects.toContain("not allowed by ACL");
    shell.event("e", "1");
    expect(seen).toEqual([]);
  });
});
