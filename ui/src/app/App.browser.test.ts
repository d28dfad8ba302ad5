// The whole App against the fake back end: start-up and reveal, the sign-in
// gate, the sign-in callback, hotkeys and the delayed settings save.
import { afterEach, describe, expect, it } from "vitest";
import { SIGNED_IN, SIGNED_OUT, scriptAppStart, storedSettings } from "../../test/harness/app";
import type { Settings } from "../shell/types/settings";
import { openPage, type PageSession } from "../../test/harness/browser";

const CALLBACK = "tallowmere://auth/callback?code=c1&state=s1";
// Each test drives a whole page through many steps; a loaded machine needs time.
const SLOW = { timeout: 60_000 };
const PATIENT = { timeout: 15_000 };

let s: PageSession | null = null;
afterEach(async () => {
  await s?.close();
  s = null;
});

/** A page whose timers run only when the test moves the clock. */
async function pausedPage(): Promise<PageSession> {
  const p = await openPage({ clock: { time: "2026-01-01T00:00:00Z" } });
  // Well ahead of the installed time, however slowly the machine gets here.
  await p.page.clock.pauseAt(new Date("2026-01-01T01:00:00Z"));
  return p;
}

const opacity = (p: PageSession) => p.page.evaluate(() => document.documentElement.style.opacity);
const status = (p: PageSession) => p.page.getByRole("status").filter({ hasNotText: "Update available" });
const settingsSaved = (p: PageSession) =>
  p.backend.calls("persist_settings").map((c) => c.args.settings as Settings);

describe("start-up", SLOW, () => {
  it("keeps the page transparent until settings, window settings and sign-in state are in", async () => {
    s = await pausedPage();
    const views: string[] = [];
    const mainView: string[] = [];
    s.page.on("request", (r) => {
      if (/\/(StreamingSolutionView|SolutionPanel)-[^/]*\.js$/.test(r.url())) views.push(r.url());
      if (/\/MainView-[^/]*\.js$/.test(r.url())) mainView.push(r.url());
    });
    scriptAppStart(s.backend);
    const settings = s.backend.hold("read_settings");
    const windowSettings = s.backend.hold("apply_window_settings");
    const auth = s.backend.hold("get_auth_state");
    await s.gotoApp();
    await Promise.all([settings.called, windowSettings.called, auth.called]);

    for (const [held, value] of [
      [settings, storedSettings()],
      [windowSettings, [true, 0.3]],
    ] as const) {
      held.resolve(value);
      await s.page.clock.runFor(100);
      expect(await opacity(s)).toBe("");
    }
    expect(s.backend.calls("plugin:window|show")).toEqual([]);
    auth.resolve(SIGNED_IN);
    // The answer reaches the page on its own time; the frames it waits for come with the clock.
    let ran = 200;
    await expect
      .poll(async () => {
        await s!.page.clock.runFor(20);
        ran += 20;
        return opacity(s!);
      }, PATIENT)
      .toBe("1");
    // Shown by the loads, not by the fallback at 3000 ms.
    expect(ran).toBeLessThan(3000);
    expect(s.backend.calls("plugin:window|show")).toHaveLength(1);
    // Signed in, the main view is the first screen: its code came before the reveal.
    expect(mainView).toHaveLength(1);
    expect(await s.page.locator(".app-header__model").count()).toBe(1);
    // The solution views, a long parse, are fetched only once the page is on
    // screen: two frames after the one that showed it, so not within these 20 ms.
    expect(views).toEqual([]);
    await expect
      .poll(async () => {
        await s!.page.clock.runFor(20);
        return views.length;
      }, PATIENT)
      .toBe(2);
    // The settings came into use: the header names the model, the page the theme.
    await s.page.locator(".app-header__model", { hasText: "gpt-5.4" }).waitFor();
    expect(await s.page.evaluate(() => document.documentElement.dataset.theme)).toBe("GitHubDark");
    // The window settings asked for opacity 0.3; on Linux the background stays opaque.
    expect(await s.page.evaluate(() => document.documentElement.style.getPropertyValue("--bg-opacity"))).toBe("1");
    // A stored session read at start-up counts as a completed sign-in.
    await status(s).filter({ hasText: "Session reset" }).waitFor();
  });

  it.each([
    ["coding", "code"],
    ["system-design", "title"],
  ] as const)("draws a streamed %s answer once, hidden, after the reveal and leaves nothing of it on the page", async (mode, first) => {
    s = await openPage();
    // The sections added to the page before any answer, and whether their box was hidden.
    await s.page.addInitScript(() => {
      const drawn: string[] = [];
      Object.assign(window, { drawnSections: drawn });
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes) {
            if (!(n instanceof Element)) continue;
            const hidden = (r.target as HTMLElement).style?.visibility === "hidden";
            for (const e of n.querySelectorAll("[data-section]")) drawn.push(`${e.getAttribute("data-section")} ${hidden ? "hidden" : "shown"}`);
          }
      }).observe(document, { childList: true, subtree: true });
    });
    const settings = storedSettings();
    settings.ui.mode = mode;
    scriptAppStart(s.backend, { settings });
    await s.gotoApp();
    const drawn = () => s!.page.evaluate(() => (window as unknown as { drawnSections: string[] }).drawnSections);
    await expect.poll(drawn, PATIENT).toContain(`${first} hidden`);
    expect(await drawn()).not.toContain(`${first} shown`);
    expect(await s.page.locator("[data-section]").count()).toBe(0);
    await s.page.locator(".app-header__model", { hasText: "gpt-5.4" }).waitFor();
  });

  it("loads the diagram library after the solution views once in design mode, ahead of any diagram", async () => {
    s = await openPage();
    const loaded: string[] = [];
    s.page.on("request", (r) => {
      const chunk = /\/(StreamingSolutionView|mermaid\.core|flowDiagram)[^/]*\.js$/.exec(r.url());
      if (chunk) loaded.push(chunk[1]);
    });
    scriptAppStart(s.backend);
    await s.gotoApp();
    await expect.poll(() => loaded, PATIENT).toContain("StreamingSolutionView");
    // A coding answer draws no diagram.
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    expect(loaded).toEqual(["StreamingSolutionView"]);
    await s.backend.emit("hotkey-triggered", { action: "modeToggle", state: "pressed" });
    await expect.poll(() => loaded, PATIENT).toEqual(["StreamingSolutionView", "mermaid.core", "flowDiagram"]);
    // The warm-up's drawing leaves nothing on the page.
    await expect.poll(() => s!.page.locator("[id*=warm]").count(), PATIENT).toBe(0);
    expect(await s.page.locator("[data-section]").count()).toBe(0);
  });

  it("shows the window after 3000 ms even while the sign-in state is still loading", async () => {
    s = await pausedPage();
    scriptAppStart(s.backend);
    const auth = s.backend.hold("get_auth_state");
    await s.gotoApp();
    await auth.called;
    await s.backend.waitForCall("read_settings"); // the start-up, with the fallback's timer, has run
    await s.page.getByText("Loading...").waitFor();
    await s.page.clock.runFor(2900);
    expect(await opacity(s)).toBe("");
    await s.page.clock.runFor(100);
    await expect.poll(() => opacity(s!), PATIENT).toBe("1");
  });

  it("migrates a retired model and names the new one", async () => {
    s = await openPage();
    const settings = storedSettings();
    settings.llm.model = "gpt-4o";
    scriptAppStart(s.backend, { settings });
    s.backend.reply("migrate_model", "gpt-4.1-nano");
    await s.gotoApp();
    await s.page.locator(".app-header__model", { hasText: "gpt-4.1-nano" }).waitFor();
    expect(s.backend.calls("migrate_model")[0].args).toEqual({ modelId: "gpt-4o" });
    expect(settingsSaved(s).map((x) => x.llm.model)).toEqual(["gpt-4.1-nano"]);
  });
});

describe("sign-in", SLOW, () => {
  it("signed out shows the sign-in screen; a sign-in opens the service's address in the browser", async () => {
    s = await openPage();
    scriptAppStart(s.backend, { auth: SIGNED_OUT });
    const login = s.backend.hold("auth_login");
    await s.gotoApp();
    await s.page.getByText("Sign in to get started").waitFor();
    await s.page.getByRole("button", { name: "Continue with GitHub" }).click();
    expect((await login.called).args).toEqual({ provider: "github" });
    await expect.poll(() => s!.page.getByRole("button", { name: "Signing in..." }).count(), PATIENT).toBe(2);
    await s.page.getByText("Complete sign-in in your browser").waitFor();
    expect(await s.page.getByRole("button", { name: "Signing in..." }).first().isDisabled()).toBe(true);
    login.resolve("https://service.example/auth/github?state=s1");
    const opened = await s.backend.waitForCall("plugin:opener|open_url");
    expect(opened.args).toEqual({ url: "https://service.example/auth/github?state=s1" });
    await s.page.getByRole("button", { name: "Continue with Google" }).waitFor();
  });

  it("draws the sign-in screen before the main view's code is fetched, which is there when a sign-in completes; the solution views' code waits for the sign-in", async () => {
    s = await pausedPage();
    const mainView: string[] = [];
    const views: string[] = [];
    s.page.on("request", (r) => {
      if (/\/MainView-[^/]*\.js$/.test(r.url())) mainView.push(r.url());
      if (/\/(StreamingSolutionView|SolutionPanel)-[^/]*\.js$/.test(r.url())) views.push(r.url());
    });
    scriptAppStart(s.backend, { auth: SIGNED_OUT });
    await s.gotoApp();
    await expect
      .poll(async () => {
        await s!.page.clock.runFor(20);
        return opacity(s!);
      }, PATIENT)
      .toBe("1");
    await s.page.getByText("Sign in to get started").waitFor();
    expect(mainView).toEqual([]);
    // Fetched in the background once the sign-in screen is on screen.
    await expect
      .poll(async () => {
        await s!.page.clock.runFor(20);
        return mainView.length;
      }, PATIENT)
      .toBe(1);
    // The frames a preload would come with have run: none was fetched.
    await s.page.clock.runFor(500);
    expect(views).toEqual([]);
    await s.page.clock.resume();
    s.backend.reply("auth_handle_callback", SIGNED_IN);
    await s.backend.emit("deep-link-received", CALLBACK);
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    expect(mainView).toHaveLength(1);
    await expect.poll(() => views.length, PATIENT).toBeGreaterThan(0);
  });

  it("a sign-in that cannot start says why under the buttons", async () => {
    s = await openPage();
    scriptAppStart(s.backend, { auth: SIGNED_OUT });
    s.backend.fail("auth_login", "Failed to contact auth server: connection refused");
    await s.gotoApp();
    await s.page.getByRole("button", { name: "Continue with Google" }).click();
    await s.page.getByRole("alert").filter({ hasText: "Failed to contact auth server: connection refused" }).waitFor();
  });

  it.each([
    ["on both events of a second launch", null],
    ["on both events and as the start-up link", CALLBACK],
  ])("a callback %s is exchanged once, opens the main view and resets the session once", async (_name, startLink) => {
    s = await openPage();
    scriptAppStart(s.backend, { auth: SIGNED_OUT, startLink });
    const exchange = s.backend.hold("auth_handle_callback");
    s.backend.fail("auth_handle_callback", "No pending OAuth state: callback without login initiation");
    await s.gotoApp();
    if (!startLink) await s.page.getByText("Sign in to get started").waitFor();
    await s.backend.emit("deep-link://new-url", [CALLBACK]);
    await s.backend.emit("deep-link-received", CALLBACK);
    expect((await exchange.called).args).toEqual({ code: "c1", oauthState: "s1" });
    await s.page.getByText("Loading...").waitFor();
    exchange.resolve(SIGNED_IN);
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    await status(s).filter({ hasText: "Session reset" }).waitFor();
    expect(s.backend.calls("auth_handle_callback")).toHaveLength(1);
    expect(s.backend.calls("bring_to_focus")).toHaveLength(1);

    // The back end's account change after the sign-in neither resets again nor signs out.
    await s.backend.emit("hotkey-triggered", { action: "debug", state: "pressed" });
    await status(s).filter({ hasText: "Debug requires a coding solution first" }).waitFor();
    const reads = s.backend.calls("get_auth_state").length;
    s.backend.reply("get_auth_state", SIGNED_IN);
    await s.backend.emit("auth-state-changed");
    await s.backend.emit("deep-link-received", CALLBACK);
    await s.backend.waitForCall("get_auth_state", reads + 1);
    await s.backend.waitForCall("get_key_status", 4); // the key badges follow the account
    expect(await status(s).innerText()).toBe("Debug requires a coding solution first");
    expect(s.backend.calls("auth_handle_callback")).toHaveLength(1);
  });

  it("an error callback shows its text only once the back end confirms its state", async () => {
    s = await openPage();
    scriptAppStart(s.backend, { auth: SIGNED_OUT });
    const check = s.backend.hold("validate_oauth_state");
    await s.gotoApp();
    await s.page.getByText("Sign in to get started").waitFor();
    await s.backend.emit(
      "deep-link-received",
      "tallowmere://auth/callback?error=access_denied&error_description=You%20cancelled%20the%20sign-in&state=s1",
    );
    expect((await check.called).args).toEqual({ oauthState: "s1" });
    expect(await s.page.getByText("You cancelled the sign-in").count()).toBe(0);
    check.resolve();
    await s.page.getByRole("alert").filter({ hasText: "You cancelled the sign-in" }).waitFor();
    expect(s.backend.calls("auth_handle_callback")).toEqual([]);
  });
});

describe("hotkeys", SLOW, () => {
  const press = (p: PageSession, action: string, state = "pressed") => p.backend.emit("hotkey-triggered", { action, state });

  it("act after a 300 ms debounce; a held scroll key repeats until released", async () => {
    s = await pausedPage();
    scriptAppStart(s.backend);
    await s.gotoApp();
    await s.page.clock.runFor(3000);
    await s.page.getByRole("button", { name: "Coding" }).waitFor();

    await press(s, "modeToggle");
    await status(s).filter({ hasText: "Switched to System Design mode" }).waitFor();
    expect(await s.page.evaluate(() => document.documentElement.dataset.mode)).toBe("system-design");
    expect(await s.page.evaluate(() => document.documentElement.dataset.theme)).toBe("Paper");
    await s.page.clock.runFor(200);
    await press(s, "fontUp"); // 200 ms after the last accepted press: dropped
    await s.page.clock.runFor(100);
    await press(s, "fontUp");
    await status(s).filter({ hasText: "Font scale: 110%" }).waitFor();
    expect(settingsSaved(s).map((x) => [x.ui.mode, x.ui.fontScale])).toEqual([
      ["system-design", 1],
      ["system-design", 1.1],
    ]);
    expect(await s.page.evaluate(() => document.documentElement.style.fontSize)).toBe("110%");

    // A wide diagram to scroll sideways.
    await s.page.evaluate(() => {
      const box = document.createElement("div");
      box.className = "scrollable-diagram";
      box.style.cssText = "position:fixed;top:0;left:0;width:200px;height:50px;overflow:auto";
      const wide = document.createElement("div");
      wide.style.cssText = "width:5000px;height:10px";
      box.append(wide);
      document.body.append(box);
    });
    const scrolled = () => s!.page.evaluate(() => document.querySelector(".scrollable-diagram")!.scrollLeft);
    await press(s, "scrollRight");
    expect(await scrolled()).toBe(60);
    await s.page.clock.runFor(450); // repeats at 400 and 450 ms
    expect(await scrolled()).toBe(60 + 133 + 212);
    await press(s, "scrollRight", "released");
    await s.page.clock.runFor(500);
    expect(await scrolled()).toBe(405);
  });

  it("show the conflict banner for 10 s after a registration with conflicts", async () => {
    s = await pausedPage();
    scriptAppStart(s.backend);
    await s.gotoApp();
    await s.page.clock.runFor(3000);
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    await s.backend.emit("hotkey-conflicts", [
      { hotkey: "Ctrl+Alt+F", action: "captureFull", timestamp: "t" },
      { hotkey: "Ctrl+Alt+C", action: "captureClipboard", timestamp: "t" },
    ]);
    const banner = s.page.getByRole("alert").filter({ hasText: "2 hotkey conflict(s)" });
    await banner.waitFor();
    await s.page.clock.runFor(9_900);
    expect(await banner.count()).toBe(1);
    // The count starts with the frames that put it on screen.
    await s.page.clock.runFor(200);
    await banner.waitFor({ state: "detached" });
  });

  it("show the conflicts of the start-up registration that reported before the page listened", async () => {
    s = await openPage();
    scriptAppStart(s.backend);
    s.backend.reply("get_hotkey_conflicts", [
      { hotkey: "Ctrl+Alt+F", action: "captureFull", timestamp: "t" },
      { hotkey: "Ctrl+Alt+C", action: "captureClipboard", timestamp: "t" },
      { hotkey: "Ctrl+Alt+W", action: "captureWindow", timestamp: "t" },
    ]);
    await s.gotoApp();
    await s.page.getByRole("alert").filter({ hasText: "3 hotkey conflict(s)" }).waitFor();
    // Asked once the report's listener was in place.
    const listened = s.backend.calls("plugin:event|listen").find((c) => c.args.event === "hotkey-conflicts");
    expect(listened!.seq).toBeLessThan(s.backend.calls("get_hotkey_conflicts")[0].seq);
  });

  // A report that comes while the window is hidden or the main view not yet
  // drawn keeps the banner 10 s from when it is drawn.
  it.each([
    ["the window shows (by the 3 s fallback)", "apply_window_settings", 3_000],
    ["the sign-in state comes in, 12 s after the report", "get_auth_state", 12_000],
  ])("keep the banner 10 s from when %s", async (_name, heldCommand, drawnAt) => {
    s = await pausedPage();
    scriptAppStart(s.backend);
    const held = s.backend.hold(heldCommand);
    await s.gotoApp();
    await held.called;
    await expect
      .poll(() => s!.backend.calls("plugin:event|listen").some((c) => c.args.event === "hotkey-conflicts"), PATIENT)
      .toBe(true);
    await s.backend.emit("hotkey-conflicts", [{ hotkey: "Ctrl+Alt+F", action: "captureFull", timestamp: "t" }]);
    await s.page.clock.runFor(drawnAt);
    if (heldCommand === "get_auth_state") held.resolve(SIGNED_IN);
    const banner = s.page.getByRole("alert").filter({ hasText: "1 hotkey conflict(s)" });
    await banner.waitFor();
    await s.page.clock.runFor(9_900);
    expect(await banner.count()).toBe(1);
    await s.page.clock.runFor(200);
    await banner.waitFor({ state: "detached" });
  });

  it("privacy toggle covers the window; Escape takes the overlay away", async () => {
    s = await openPage();
    scriptAppStart(s.backend);
    await s.gotoApp();
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    await press(s, "privacyToggle");
    const overlay = s.page.getByRole("dialog", { name: "Privacy overlay active" });
    await overlay.waitFor();
    expect(await overlay.innerText()).toContain("Press Ctrl+Alt+P or Escape to toggle");
    await s.snap("app-privacy-overlay");
    await s.page.keyboard.press("Escape");
    await overlay.waitFor({ state: "detached" });
    await status(s).filter({ hasText: "Privacy mode disabled" }).waitFor();
  });

  it("in screenshot mode privacy on draws no overlay, and the shield says capture is not blocked", async () => {
    s = await openPage();
    scriptAppStart(s.backend);
    s.backend.reply("get_screenshot_mode", true);
    await s.gotoApp();
    // The mode is read with the settings, before the header names the model.
    await s.page.locator(".app-header__model", { hasText: "gpt-5.4" }).waitFor();
    await press(s, "privacyToggle");
    await status(s).filter({ hasText: "Privacy mode enabled" }).waitFor();
    const shield = s.page.getByRole("button", { name: "Disable privacy mode" });
    await shield.waitFor();
    expect(await s.page.getByRole("dialog", { name: "Privacy overlay active" }).count()).toBe(0);
    await shield.hover();
    await s.page.getByText("privacy UI active but capture not blocked").waitFor();
    await s.snap("app-privacy-screenshot-mode");
  });
});

describe("drawers", SLOW, () => {
  it("open from the header and the hotkey; the conflict banner's Fix opens the settings", async () => {
    s = await openPage();
    scriptAppStart(s.backend);
    await s.gotoApp();
    const drawer = s.page.getByRole("dialog", { name: "Settings" });
    // A closed drawer is hidden from the accessibility tree: ask the page itself.
    const isOpen = () => s!.page.evaluate(() => !!document.querySelector(".settings-panel.open"));
    await s.page.getByRole("button", { name: "Settings", exact: true }).click();
    await expect.poll(isOpen, PATIENT).toBe(true);
    await drawer.getByRole("button", { name: "Close" }).click();
    await expect.poll(isOpen, PATIENT).toBe(false);

    await s.backend.emit("hotkey-conflicts", [{ hotkey: "Ctrl+Alt+F", action: "captureFull", timestamp: "t" }]);
    await s.page.getByRole("button", { name: "Fix" }).click();
    await expect.poll(isOpen, PATIENT).toBe(true);
    expect(await s.page.getByText("1 hotkey conflict(s)").count()).toBe(0);

    await s.backend.emit("hotkey-triggered", { action: "info", state: "pressed" });
    await s.page.getByRole("dialog", { name: "Information" }).waitFor();
    expect(s.backend.unscripted()).toEqual([]);
  });
});

describe("settings from the drawer", SLOW, () => {
  it("are saved once, 500 ms after the last change, over the window geometry saved meanwhile", async () => {
    s = await pausedPage();
    scriptAppStart(s.backend);
    await s.mount("app/App.fixture", "AppWithTestDrawer", {}, { style: { height: "100%" } });
    await s.page.clock.runFor(3000);
    await s.page.getByTestId("test-drawer").waitFor();

    // The window is moved: its geometry is saved 500 ms later.
    await s.backend.emit("window://moved", { x: 10, y: 10 });
    await s.page.clock.runFor(500);
    expect((await s.backend.waitForCall("save_window_geometry")).args).toEqual({ x: 0, y: 0, width: 800, height: 600 });

    await s.page.getByRole("button", { name: "larger font" }).click();
    await s.page.clock.runFor(300);
    await s.page.getByRole("button", { name: "larger font" }).click();
    await s.page.clock.runFor(499);
    expect(settingsSaved(s)).toEqual([]);
    await s.page.clock.runFor(1);
    await expect.poll(() => settingsSaved(s!).length, PATIENT).toBe(1);
    const [saved] = settingsSaved(s);
    expect(saved.ui.fontScale).toBeCloseTo(1.2, 10);
    // Not the geometry read at start-up (120, 80).
    expect([saved.ui.windowX, saved.ui.windowY, saved.ui.windowWidth, saved.ui.windowHeight]).toEqual([0, 0, 800, 600]);
    expect(s.backend.calls("register_all_hotkeys")).toEqual([]);

    await s.page.getByRole("button", { name: "reset key" }).click();
    await s.page.clock.runFor(500);
    await s.backend.waitForCall("register_all_hotkeys");
    expect(settingsSaved(s)[1].hotkeys.reset).toBe("Ctrl+Alt+Y");

    // The native-Wayland confirmation removes the geometry on purpose.
    await s.page.getByRole("button", { name: "native wayland" }).click();
    await s.page.clock.runFor(500);
    await expect.poll(() => settingsSaved(s!).length, PATIENT).toBe(3);
    expect(settingsSaved(s)[2].ui).not.toHaveProperty("windowX");
  });
});

describe("looks", SLOW, () => {
  it.each(["GitHubDark", "Paper"])("sign-in screen and main view in %s", async (theme) => {
    s = await openPage({ colorScheme: theme === "Paper" ? "light" : "dark" });
    const settings = storedSettings();
    settings.ui.codingTheme = theme;
    scriptAppStart(s.backend, { auth: SIGNED_OUT, settings, latestVersion: "1.4.0" });
    s.backend.fail("auth_login", "Unsupported OAuth provider: github");
    await s.gotoApp();
    await s.page.getByRole("button", { name: "Continue with GitHub" }).click();
    await s.page.getByRole("alert").waitFor();
    await expect.poll(() => opacity(s!), PATIENT).toBe("1");
    expect(await s.page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    await s.snap(`app-signin-${theme}`);

    s.backend.reply("get_auth_state", SIGNED_IN);
    await s.backend.emit("auth-state-changed");
    await s.page.getByRole("button", { name: "Coding" }).waitFor();
    await s.backend.emit("hotkey-conflicts", [{ hotkey: "Ctrl+Alt+F", action: "captureFull", timestamp: "t" }]);
    await s.page.getByRole("button", { name: "Settings" }).hover();
    await s.page.getByRole("tooltip").waitFor();
    await s.snap(`app-main-${theme}`);
  });
});
