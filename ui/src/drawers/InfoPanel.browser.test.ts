import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fn, openPage, type PageSession } from "../../test/harness/browser";
import { defaultSettings } from "../../test/settings";
import type { Hotkeys } from "../shell/types/settings";

let s: PageSession;

const MAC_UA =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";

async function mountPanel(props: Record<string, unknown> = {}, theme = "GitHubDark") {
  await s.mount(
    "drawers/InfoPanel",
    "InfoPanel",
    {
      hotkeys: defaultSettings().hotkeys,
      isOpen: true,
      onClose: fn("onClose"),
      onOpenSettings: fn("onOpenSettings"),
      onSaveHotkeys: fn("onSaveHotkeys"),
      appVersion: "1.3.3",
      ...props,
    },
    { theme },
  );
  await s.page.getByRole("heading", { name: "Quick Reference" }).waitFor();
}

const drawer = () => s.page.getByRole("dialog", { name: "Information" });
const row = (label: string) => drawer().locator(".hotkey-row-wrap").filter({ has: s.page.locator(".hotkey-label", { hasText: new RegExp(`^${label}`) }) });
const saveButton = () => drawer().getByRole("button", { name: "Save Changes" });
const names = async (name?: string) => (await s.calls(name)).map((c) => [c.name, ...c.args]);

beforeEach(async () => {
  s = await openPage();
  s.page.setDefaultTimeout(10_000); // a stuck step fails with its call log, not the test's timeout
  s.backend.reply("get_default_settings", defaultSettings());
});
afterEach(async () => s.close());

describe("hotkey reference", () => {
  it("records a hotkey, refuses one another action uses, and saves the whole map", async () => {
    await mountPanel();
    await expect.poll(() => drawer().evaluate((el) => el === document.activeElement)).toBe(true);
    const full = row("Full Screen");
    await full.getByTitle("Click to edit").click();
    const input = full.getByRole("textbox");
    await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);

    await s.page.keyboard.press("Control+Alt+KeyM");
    await full.getByRole("alert").waitFor();
    expect(await full.getByRole("alert").textContent()).toBe('Already used by "Mode Toggle"');
    expect(await input.inputValue()).toBe("Ctrl+Alt+F");
    await s.page.keyboard.press("Enter"); // refused while the error shows
    expect(await input.count()).toBe(1);
    await s.snap("hotkeys-conflict");

    await s.page.keyboard.press("a"); // no modifier
    expect(await full.getByRole("alert").textContent()).toBe("Hotkey must include at least one modifier (Ctrl, Alt, or Shift)");
    await s.page.keyboard.press("Control+Shift+KeyY");
    expect(await input.inputValue()).toBe("Ctrl+Shift+Y");
    expect(await full.getByRole("alert").count()).toBe(0);
    await s.page.keyboard.press("Enter");
    expect(await input.count()).toBe(0);
    expect(await full.locator("kbd").allTextContents()).toEqual(["Ctrl", "Shift", "Y"]);

    await saveButton().click();
    const expected: Hotkeys = { ...defaultSettings().hotkeys, captureFull: "Ctrl+Shift+Y" };
    expect(await names("onSaveHotkeys")).toEqual([["onSaveHotkeys", expected]]);
    expect(await saveButton().isEnabled()).toBe(false);
    expect(await names("onClose")).toEqual([]); // the drawer stays open
  });

  it("Escape ends a recording only; with changes the drawer asks, and Escape in the dialog closes only it", async () => {
    await mountPanel();
    const debug = row("Debug Solution");
    await debug.getByTitle("Click to edit").click();
    await s.page.keyboard.press("Alt+Shift+KeyB");
    await s.page.keyboard.press("Escape");
    expect(await debug.getByRole("textbox").count()).toBe(0);
    expect(await names("onClose")).toEqual([]);

    await drawer().focus();
    await s.page.keyboard.press("Escape");
    const dialog = s.page.getByRole("alertdialog", { name: "Unsaved Changes" });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain("You have unsaved hotkey changes.");
    await s.page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    expect(await names("onClose")).toEqual([]);

    await drawer().getByRole("button", { name: "Cancel" }).click();
    await dialog.getByRole("button", { name: "Discard" }).click();
    expect(await names()).toEqual([["onClose"]]);
    expect(await debug.locator("kbd").allTextContents()).toEqual(["Ctrl", "Alt", "D"]);
  });

  it("losing the focus ends a recording and clears its error", async () => {
    await mountPanel();
    const quit = row("Quit App");
    await quit.getByTitle("Click to edit").click();
    await s.page.keyboard.press("q");
    await quit.getByRole("alert").waitFor();
    await drawer().getByRole("heading", { name: "Quick Reference" }).click();
    expect(await quit.getByRole("textbox").count()).toBe(0);
    expect(await quit.getByRole("alert").count()).toBe(0);
  });

  it("Reset to Defaults takes the default map; with defaults already there nothing is to save", async () => {
    await mountPanel();
    await drawer().getByRole("button", { name: "Reset to Defaults" }).click();
    await s.backend.waitForCall("get_default_settings");
    expect(await saveButton().isEnabled()).toBe(false);

    const changed = { ...defaultSettings().hotkeys, reset: "Ctrl+Shift+R", info: "" };
    await mountPanel({ hotkeys: changed });
    expect(await row("Information").locator("kbd").allTextContents()).toEqual(["Ctrl", "Alt", "I"]); // empty shows its default
    await drawer().getByRole("button", { name: "Reset to Defaults" }).click();
    await expect.poll(() => saveButton().isEnabled()).toBe(true);
    expect(await row("Reset Session").locator("kbd").allTextContents()).toEqual(["Ctrl", "Alt", "R"]);
    await saveButton().click();
    expect((await names("onSaveHotkeys"))[0][1]).toEqual(defaultSettings().hotkeys);
  });

  it("on Linux hides the transparency rows but keeps their values; Open Settings closes the drawer", async () => {
    const hotkeys = { ...defaultSettings().hotkeys, transparencyUp: "Ctrl+Shift+9" };
    await mountPanel({ hotkeys });
    expect(await row("More Transparent").count()).toBe(0);
    expect(await row("More Opaque").count()).toBe(0);
    await drawer().getByText("only sees windows on the current workspace").waitFor();
    const scroll = row("Scroll Up");
    await scroll.getByTitle("Click to edit").click();
    await s.page.keyboard.press("Control+Shift+ArrowUp");
    expect(await scroll.getByRole("textbox").inputValue()).toBe("Ctrl+Shift+Up");
    await s.page.keyboard.press("Enter");
    await saveButton().click();
    const saved = (await names("onSaveHotkeys"))[0][1] as Hotkeys;
    expect(saved.transparencyUp).toBe("Ctrl+Shift+9");
    expect(saved.scrollUp).toBe("Ctrl+Shift+Up");

    await drawer().getByRole("button", { name: "Open Settings" }).click();
    expect((await names()).slice(-2)).toEqual([["onOpenSettings"], ["onClose"]]);
  });
});

it("on macOS shows the modifier symbols and the Control tip, and every row", async () => {
  await s.close();
  s = await openPage({ userAgent: MAC_UA });
  s.backend.reply("get_default_settings", defaultSettings());
  await mountPanel({}, "Paper");
  expect(await row("Full Screen").locator("kbd").allTextContents()).toEqual(["⌃", "⌥", "F"]);
  expect(await row("Font Increase").locator("kbd").allTextContents()).toEqual(["⌃", "⌥", "+"]);
  expect(await row("More Transparent").count()).toBe(1);
  await drawer().getByText("Control (⌃)").waitFor();
  expect(await drawer().getByText("only sees windows on the current workspace").count()).toBe(0);
});

describe("looks", () => {
  it.each(["GitHubDark", "Paper"])("in %s", async (theme) => {
    await mountPanel({ latestVersion: "1.4.0" }, theme);
    await row("Window").getByTitle("Click to edit").hover();
    await s.snap(`hotkeys-top-${theme}`);
    await drawer().evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await s.snap(`hotkeys-bottom-${theme}`);
  });
});
