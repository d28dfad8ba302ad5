// The fake back end through the real page bridge, in the app's own page.
import { expect, it } from "vitest";
import { SIGNED_IN, SIGNED_OUT, scriptAppStart } from "./app";
import { openPage, usePage } from "./browser";

const s = usePage({ per: "test" });

it("records calls, answers held replies when released, and delivers events", async () => {
  scriptAppStart(s.backend, { auth: SIGNED_OUT });
  const version = s.backend.hold("plugin:app|version");
  await s.gotoApp();
  const call = await version.called;
  expect(call.args).toEqual({});
  await s.page.getByText("Sign in to get started").waitFor();
  expect(await s.page.getByText("v9.8.7").count()).toBe(0);
  version.resolve("9.8.7");
  await s.page.getByText("v9.8.7").waitFor();

  await s.backend.waitForCall("plugin:event|listen");
  expect(s.backend.calls("plugin:event|listen").map((c) => c.args.event)).toContain("auth-state-changed");
  s.backend.reply("get_auth_state", SIGNED_IN);
  await s.backend.emit("auth-state-changed");
  await s.page.getByText("Session reset").waitFor();
  expect(s.backend.calls().map((c) => c.cmd)).toContain("plugin:window|show");
  expect(s.backend.unscripted()).toEqual([]);
});

it("rejects an unscripted command and a scripted failure with their texts", async () => {
  scriptAppStart(s.backend);
  s.backend.fail("get_settings", "Settings file is unreadable");
  await s.gotoApp();
  await s.page.locator(".app-header__model", { hasText: "gpt-5.4" }).waitFor();
  const results = await s.page.evaluate(async () => {
    const send = (cmd: string) =>
      new Promise<string>((resolve) => {
        const id = String(Math.random());
        window.addEventListener("tallowmere:reply", (e) => {
          const d = (e as CustomEvent<string>).detail;
          if (d.startsWith(id + "\n")) resolve(d.slice(id.length + 1));
        });
        window.dispatchEvent(new CustomEvent("tallowmere:invoke", { detail: `${id}\n${JSON.stringify({ cmd, args: { a: 1 } })}` }));
      });
    return [await send("get_settings"), await send("no_such_command")];
  });
  expect(results.map((r) => JSON.parse(r))).toEqual([
    { err: "Settings file is unreadable" },
    { err: "fake back end: no reply scripted for no_such_command" },
  ]);
  expect(s.backend.calls("get_settings")[0].args).toEqual({ a: 1 });
  expect(s.backend.unscripted()).toEqual(["no_such_command"]);
});

it("runs the page under the app's policy: inline script is refused and reported", async () => {
  const strict = await openPage({ allowProblems: /^policy violation: script-src/ });
  await strict.gotoApp();
  const header = (await strict.page.request.get("/")).headers()["content-security-policy"];
  expect(header).toMatch(/style-src 'self' 'unsafe-inline' 'nonce-\d+'/);
  await strict.page.evaluate(() => {
    const el = document.createElement("script");
    el.textContent = "window.__ran = true";
    document.body.append(el);
  });
  await expect.poll(() => strict.problems().length).toBe(1);
  expect(strict.problems()[0]).toMatch(/^policy violation: script-src/);
  expect(await strict.page.evaluate(() => (window as unknown as { __ran?: boolean }).__ran)).toBeUndefined();
  await strict.close();
});
