// The two drawers inside the whole App against the fake back end: opened
// from the header and by the hotkey, their saves going through the App.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { scriptAppStart, storedSettings } from "../../test/harness/app";
import { openPage, type PageSession } from "../../test/harness/browser";
import type { Settings } from "../shell/types/settings";

let s: PageSession;

async function startApp(settings: Settings = storedSettings(), clock = false) {
  s = await openPage(clock ? { clock: { time: "2026-01-01T00:00:00Z" } } : {});
  s.page.setDefaultTimeout(10_000);
  scriptAppStart(s.backend, { settings });
  s.backend.reply("set_always_on_top", null);
  if (clock) await s.page.clock.pauseAt(new Date("2026-01-01T00:00:01Z"));
  await s.gotoApp();
  if (clock) await s.page.clock.runFor(3000);
  await s.page.getByRole("button", { name: "Settings" }).waitFor();
}

const settingsDrawer = () => s.page.getByRole("dialog", { name: "Settings" });
const infoDrawer = () => s.page.getByRole("dialog", { name: "Information" });
// A closed drawer is hidden from the accessibility tree; its class tells.
const isOpen = (label: string) =>
  s.page.locator(`.settings-panel[aria-label="${label}"]`).evaluate((el) => el.classList.contains("open"));
const saved = () => s.backend.calls("persist_settings").map((c) => c.args.settings as Settings);
const theme = () => s.page.evaluate(() => document.documentElement.dataset.theme);

afterEach(async () => s.close());

describe("settings drawer in the App", () => {
  beforeEach(async () => startApp(storedSettings(), true));

  it("a saved edit comes into use at once and is stored once, 500 ms later", async () => {
    await s.page.getByRole("button", { name: "Settings" }).click();
    await expect.poll(() => isOpen("Settings")).toBe(true);
    const menu = settingsDrawer()
      .locator(".panel-field")
      .filter({ hasText: /^Coding Mode Theme/ })
      .locator('button[aria-haspopup="listbox"]');
    await menu.click();
    await settingsDrawer().getByRole("option", { name: "Dracula", exact: true }).click();
    expect(await theme()).toBe("Dracula");
    await settingsDrawer().getByRole("button", { name: "Save Changes" }).click();
    await expect.poll(() => isOpen("Settings")).toBe(false);
    expect(await theme()).toBe("Dracula");

    await s.page.clock.runFor(499);
    expect(saved()).toEqual([]);
    await s.page.clock.runFor(1);
    await expect.poll(() => saved().length).toBe(1);
    expect(saved()[0].ui.codingTheme).toBe("Dracula");
    await s.page.clock.runFor(2000);
    expect(saved()).toHaveLength(1);
  });

  it("a discarded preview leaves the App's theme", async () => {
    await s.page.getByRole("button", { name: "Settings" }).click();
    await settingsDrawer().getByRole("button", { name: "System Design" }).click();
    expect(await theme()).toBe("Paper");
    await settingsDrawer().getByRole("button", { name: "Cancel" }).click();
    expect(await theme()).toBe("GitHubDark");
    await s.page.clock.runFor(1000);
    expect(saved()).toEqual([]);
  });
});

describe("keys in the App", () => {
  beforeEach(async () => startApp());

  it("a refused key opens the App's error dialog with the provider's title", async () => {
    s.backend.fail("validate_openai_api_key", "Invalid or revoked API key. Please check your OpenAI API key.");
    await s.page.getByRole("button", { name: "Settings" }).click();
    const field = settingsDrawer().getByLabel("OpenAI API Key");
    // The account's key is in use: the user may add their own.
    expect(await field.getAttribute("placeholder")).toBe("Add your own key (optional)");
    await field.fill("sk-not-a-real-key");
    await field.press("Enter");
    const dialog = s.page.getByRole("alertdialog").filter({ hasText: "Error" });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain(
      "OpenAI API Key Validation Failed: Invalid or revoked API key. Please check your OpenAI API key.",
    );
    expect(s.backend.calls("save_api_key")).toEqual([]);
    await s.snap("app-key-error");
  });
});

describe("hotkey reference in the App", () => {
  beforeEach(async () => startApp());

  it("opens with the info hotkey, saves a recorded hotkey and registers the set again", async () => {
    await s.backend.emit("hotkey-triggered", { action: "info", state: "pressed" });
    await expect.poll(() => isOpen("Information")).toBe(true);
    const row = infoDrawer().locator(".hotkey-row-wrap").filter({ hasText: /^Reset Session/ });
    await row.getByTitle("Click to edit").click();
    await s.page.keyboard.press("Control+Shift+KeyX");
    await s.page.keyboard.press("Enter");
    await infoDrawer().getByRole("button", { name: "Save Changes" }).click();
    await s.backend.waitForCall("register_all_hotkeys");
    expect(saved().at(-1)?.hotkeys.reset).toBe("Ctrl+Shift+X");
    await s.page.getByRole("status").filter({ hasText: "Hotkeys saved successfully" }).waitFor();
    expect(await isOpen("Information")).toBe(true);

    await infoDrawer().getByRole("button", { name: "Open Settings" }).click();
    await expect.poll(() => isOpen("Settings")).toBe(true);
    expect(await isOpen("Information")).toBe(false);
  });
});

describe("closed drawers", () => {
  beforeEach(async () => {
    const settings = storedSettings();
    settings.ui.codingTheme = "GitHubLight";
    await startApp(settings);
  });

  // How far each closed drawer and its shadows reach into the window, in
  // pixels (0 or less: none of it shows).
  const reach = () =>
    s.page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>(".settings-panel:not(.open)")].map((panel) => {
        const right = panel.getBoundingClientRect().right;
        const shadow = getComputedStyle(panel).boxShadow;
        if (shadow === "none") return right;
        // "colour x y blur spread" per shadow; the colour may hold commas of its own.
        const shadows = shadow.split(/,(?![^(]*\))/).map((one) => one.replace(/rgba?\([^)]*\)/, "").trim().split(/\s+/).map(parseFloat));
        return Math.max(...shadows.map(([x = 0, , blur = 0, spread = 0]) => right + x + blur + spread));
      }),
    );

  it("cast no shadow onto the view, before opening and after closing", async () => {
    expect(await reach()).toEqual([expect.any(Number), expect.any(Number)]);
    for (const r of await reach()) expect(r).toBeLessThanOrEqual(0);

    await s.page.getByRole("button", { name: "Settings" }).click();
    await expect.poll(() => isOpen("Settings")).toBe(true);
    await settingsDrawer().getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => isOpen("Settings")).toBe(false);
    // Once the drawer has slid out.
    await s.page.locator('.settings-panel[aria-label="Settings"]').evaluate((el) =>
      Promise.all(el.getAnimations().map((a) => a.finished)),
    );
    for (const r of await reach()) expect(r).toBeLessThanOrEqual(0);
    await s.snap("app-drawer-closed-GitHubLight");
  });
});
