import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MODELS_CONFIG, X11_CAPABILITIES } from "../../test/harness/app";
import { fn, openPage, type PageSession } from "../../test/harness/browser";
import { decodePng } from "../../test/harness/png";
import { APP_THEMES } from "../themes";
import { defaultSettings } from "../../test/settings";
import type { PlatformCapabilities } from "../shell/commands/platform";
import type { Settings } from "../shell/types/settings";

const CALLBACKS = {
  onClose: fn("onClose"),
  onSettingsChange: fn("onSettingsChange"),
  onPreviewCodeTheme: fn("onPreviewCodeTheme"),
  onPreviewAppTheme: fn("onPreviewAppTheme"),
  onSaveApiKey: fn("onSaveApiKey"),
  onSaveClaudeApiKey: fn("onSaveClaudeApiKey"),
  onDeleteApiKey: fn("onDeleteApiKey"),
  onDeleteClaudeApiKey: fn("onDeleteClaudeApiKey"),
  onRemoveBYOKKey: fn("onRemoveBYOKKey"),
  onLogout: fn("onLogout"),
};

let s: PageSession;

function script(capabilities: PlatformCapabilities = X11_CAPABILITIES, defaults: Settings = defaultSettings()) {
  s.backend.reply("get_platform_capabilities", capabilities);
  s.backend.reply("get_models_config", MODELS_CONFIG);
  s.backend.reply("get_default_settings", defaults);
  s.backend.reply("set_always_on_top", null);
}

async function mountPanel(props: Record<string, unknown> = {}, theme = "GitHubDark") {
  await s.mount(
    "drawers/SettingsPanel",
    "SettingsPanel",
    {
      isOpen: true,
      settings: defaultSettings(),
      savedApiKey: null,
      savedClaudeApiKey: null,
      keyStatus: null,
      appVersion: "1.3.3",
      ...CALLBACKS,
      ...props,
    },
    { theme },
  );
  await s.page.getByRole("heading", { name: "Settings" }).waitFor();
}

const drawer = () => s.page.getByRole("dialog", { name: "Settings" });
const section = (name: string) => drawer().getByRole("region", { name });
const field = (label: RegExp) =>
  drawer().locator(".panel-field").filter({ has: s.page.locator(".panel-label", { hasText: label }) });
const menu = (label: RegExp) => field(label).locator('button[aria-haspopup="listbox"]');
async function choose(label: RegExp, option: string | RegExp) {
  await menu(label).click();
  await field(label).getByRole("option", { name: option, exact: true }).click();
}
const theme = () => s.page.evaluate(() => document.documentElement.getAttribute("data-theme"));
const names = async (name?: string) => (await s.calls(name)).map((c) => [c.name, ...c.args]);
const saveButton = () => drawer().getByRole("button", { name: "Save Changes" });

beforeEach(async () => {
  s = await openPage();
  s.page.setDefaultTimeout(10_000); // a stuck step fails with its call log, not the test's timeout
  script();
});
afterEach(async () => s.close());

describe("settings drawer", () => {
  it("previews a theme and restores the opening theme on discard", async () => {
    await mountPanel();
    await choose(/^Coding Mode Theme/, "Dracula");
    expect(await theme()).toBe("Dracula");
    expect(await names("onPreviewAppTheme")).toEqual([["onPreviewAppTheme", "Dracula"]]);
    await expect.poll(() => saveButton().isEnabled()).toBe(true);

    await drawer().getByRole("button", { name: "Cancel" }).click();
    const dialog = s.page.getByRole("alertdialog", { name: "Unsaved Changes" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Discard" }).click();
    expect(await theme()).toBe("GitHubDark");
    expect(await names()).toEqual([
      ["onPreviewAppTheme", "Dracula"],
      ["onPreviewAppTheme", "GitHubDark"],
      ["onPreviewCodeTheme", null],
      ["onPreviewAppTheme", null],
      ["onClose"],
    ]);
    expect(await dialog.count()).toBe(0);
  });

  it("closes at once while clean, also after a value is changed and changed back", async () => {
    await mountPanel();
    await choose(/^Programming Language/, "Java");
    expect(await saveButton().isEnabled()).toBe(true);
    await choose(/^Programming Language/, /^Python/); // the default row reads "Python default"
    expect(await saveButton().isEnabled()).toBe(false);
    await s.page.locator(".settings-panel-backdrop").click({ position: { x: 700, y: 300 } });
    expect((await names()).at(-1)).toEqual(["onClose"]);
    expect(await s.page.getByRole("alertdialog").count()).toBe(0);
  });

  it("asks before closing with changes: Escape and Stay keep editing, Save hands the copy over", async () => {
    await mountPanel();
    await choose(/^AI Model/, /^Claude Haiku 4\.5/);
    await drawer().getByRole("button", { name: "Close" }).click();
    const dialog = s.page.getByRole("alertdialog", { name: "Unsaved Changes" });
    await dialog.waitFor();
    await expect.poll(() => dialog.evaluate((el) => el === document.activeElement)).toBe(true);
    await s.snap("settings-unsaved-dialog");
    await s.page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    await drawer().getByRole("button", { name: "Cancel" }).click();
    await dialog.getByRole("button", { name: "Stay" }).click();
    expect(await dialog.count()).toBe(0);
    await drawer().getByRole("button", { name: "Cancel" }).click();
    await dialog.getByRole("button", { name: "Save" }).click();

    const change = await s.calls("onSettingsChange");
    expect(change).toHaveLength(1);
    const saved = change[0].args[0] as Settings;
    expect(saved).toEqual({ ...defaultSettings(), llm: { ...defaultSettings().llm, model: "claude-haiku-4-5" } });
    expect((await names()).slice(-4)).toEqual([
      ["onPreviewCodeTheme", null],
      ["onPreviewAppTheme", null],
      ["onSettingsChange", saved],
      ["onClose"],
    ]);
  });

  it("Reset to Defaults keeps the hotkeys and the mode; nothing is saved before Save Changes", async () => {
    const settings = defaultSettings();
    settings.hotkeys.quit = "Ctrl+Shift+Q";
    settings.ui.mode = "system-design";
    settings.ui.designTheme = "Nord";
    settings.ui.windowX = 100;
    settings.llm.designLevel = "Staff";
    await mountPanel({ settings });
    const reset = drawer().getByRole("button", { name: "Reset to Defaults" });
    expect(await reset.isEnabled()).toBe(true);
    await reset.click();
    await expect.poll(() => reset.isEnabled()).toBe(false);
    expect(await theme()).toBe("Paper");
    expect(await s.calls("onSettingsChange")).toEqual([]);
    await saveButton().click();
    const saved = (await s.calls("onSettingsChange"))[0].args[0] as Settings;
    const expected = defaultSettings();
    expected.hotkeys.quit = "Ctrl+Shift+Q";
    expected.ui.mode = "system-design";
    expect(saved).toEqual(expected);
  });

  it("Reset to Defaults with only hotkeys apart leaves nothing to save", async () => {
    const settings = defaultSettings();
    settings.hotkeys.debug = "Ctrl+Shift+D";
    await mountPanel({ settings });
    const reset = drawer().getByRole("button", { name: "Reset to Defaults" });
    await reset.click();
    await expect.poll(() => reset.isEnabled()).toBe(false);
    expect(await saveButton().isEnabled()).toBe(false);
  });

  it("applies always-on-top at once, and a new saved record while open replaces the copy", async () => {
    await mountPanel();
    await drawer().getByLabel("Window always on top").uncheck();
    await s.backend.waitForCall("set_always_on_top");
    expect(s.backend.calls("set_always_on_top")[0].args).toEqual({ alwaysOnTop: false });
    expect(await saveButton().isEnabled()).toBe(true);
    const fromApp = defaultSettings();
    fromApp.ui.mode = "system-design";
    await s.update({ settings: fromApp });
    expect(await saveButton().isEnabled()).toBe(false);
    expect(await drawer().getByLabel("Window always on top").isChecked()).toBe(true);
    expect(await drawer().getByRole("button", { name: "System Design", pressed: true }).count()).toBe(1);
  });

  it("switches the mode's emphasis and preview without making the copy dirty", async () => {
    await mountPanel();
    await drawer().getByRole("button", { name: "System Design" }).click();
    expect(await theme()).toBe("Paper");
    expect(await field(/^System Design Level \(Design\)$/).count()).toBe(1);
    expect(await field(/^Programming Language$/).count()).toBe(1);
    expect(await saveButton().isEnabled()).toBe(false);
  });

  it("Match App follows the app theme and locks the console selector", async () => {
    await mountPanel();
    const consoleField = field(/^Coding Console Theme$/);
    await consoleField.getByLabel("Match App").check();
    expect(await menu(/^Coding Console Theme$/).isDisabled()).toBe(true);
    await choose(/^Coding Mode Theme/, "Monokai Pro");
    expect(await menu(/^Coding Console Theme$/).textContent()).toContain("Monokai");
    expect((await names("onPreviewCodeTheme")).at(-1)).toEqual(["onPreviewCodeTheme", "monokai"]);
  });

  it("confirms the native-Wayland switch and saves it at once without the window geometry", async () => {
    script({ ...X11_CAPABILITIES, waylandAvailable: true, displayServer: "xwayland", currentBackend: "xwayland" });
    const settings = defaultSettings();
    Object.assign(settings.ui, { windowX: 10, windowY: 20, windowWidth: 800, windowHeight: 600 });
    await mountPanel({ settings });
    const advanced = section("Advanced");
    await advanced.getByText("Using XWayland (recommended)").waitFor();
    const box = advanced.getByLabel("Use native Wayland window backend");
    await box.check({ force: true }).catch(() => {}); // the copy does not change: the box stays unchecked
    const confirm = advanced.getByRole("group", { name: "Enable Native Wayland?" });
    await confirm.waitFor();
    expect(await confirm.textContent()).toContain("Always-on-top may not work");
    await s.snap("settings-wayland-confirm");
    await confirm.getByRole("button", { name: "Cancel" }).click();
    expect(await confirm.count()).toBe(0);
    expect(await box.isChecked()).toBe(false);
    expect(await s.calls("onSettingsChange")).toEqual([]);

    await box.click();
    await advanced.getByRole("button", { name: "Enable Wayland" }).click();
    const saved = (await s.calls("onSettingsChange"))[0].args[0] as Settings;
    const expected = defaultSettings();
    expected.ui.useNativeWayland = true;
    expect(saved).toEqual(expected);
  });

  it("shows the privacy overlay option once the capabilities arrive, and the always-on-top warning", async () => {
    const held = s.backend.hold("get_platform_capabilities");
    await mountPanel();
    const advanced = section("Advanced");
    await advanced.getByText("Start with anti-capture enabled").waitFor();
    await held.called;
    held.resolve({ ...X11_CAPABILITIES, supportsAlwaysOnTop: false, displayServer: "wayland", desktop: "sway", waylandAvailable: true, currentBackend: "wayland" });
    await advanced.getByText("Start with privacy overlay enabled").waitFor();
    await section("Appearance").getByText("Not supported on sway wayland").waitFor();
    // No X display: the app runs on Wayland although X11 mode is chosen.
    expect(await advanced.getByText("⚠️ Using native Wayland: X11 mode needs XWayland").count()).toBe(1);
    expect(await advanced.getByText("X11 (recommended)").count()).toBe(0);
    await s.snap("settings-wayland-without-x", { locator: advanced });
  });

  it("info buttons toggle their notes; a click elsewhere in the drawer closes them", async () => {
    await mountPanel();
    const ai = section("AI Configuration");
    await ai.getByRole("button", { name: "More info" }).click();
    await ai.getByText("Keys are stored securely").waitFor();
    await ai.getByRole("button", { name: "Icon legend" }).click();
    await ai.getByText("strong design").waitFor();
    expect(await ai.getByText("Keys are stored securely").count()).toBe(0);
    await s.snap("settings-icon-legend");
    await section("Advanced").getByRole("button", { name: "More info" }).click();
    await section("Advanced").getByText("Hotkey: Ctrl+Alt+P").waitFor();
    expect(await section("Advanced").getByLabel("Start with privacy overlay enabled").isChecked()).toBe(false);
    expect(await ai.getByText("strong design").count()).toBe(1); // the privacy note closes only the AI note
    await drawer().getByRole("heading", { name: "Settings" }).click();
    expect(await drawer().getByRole("note").count()).toBe(0);
  });

  it("without an e-mail there is no Account box; with one, Sign Out calls the App", async () => {
    await mountPanel();
    expect(await section("Account").count()).toBe(0);
    await mountPanel({ userEmail: "ada@example.com" });
    await section("Account").getByText("ada@example.com").waitFor();
    expect(await menu(/^Response Language$/).textContent()).toContain("English");
    await section("Account").getByRole("button", { name: "Sign Out" }).click();
    expect(await names("onLogout")).toEqual([["onLogout"]]);
  });

  it("a model outside the list shows the placeholder", async () => {
    const settings = defaultSettings();
    settings.llm.model = "gpt-4o";
    await mountPanel({ settings });
    await field(/^AI Model/).getByText("Select...").waitFor();
  });
});

describe("key rows", () => {
  const row = (label: string) => section("AI Configuration").locator(".key-row").filter({ hasText: label });

  it("saving a key trims it, validates, stores, then shows the mask", async () => {
    s.backend.reply("validate_openai_api_key", null);
    s.backend.reply("save_api_key", null);
    s.backend.reply("get_key_status", { openai: { source: "byok" }, claude: { source: "none" } });
    await s.mount("drawers/SettingsPanel.fixture", "SettingsWithKeys", { settings: defaultSettings() });
    const openai = row("OpenAI API Key");
    const input = openai.getByLabel("OpenAI API Key");
    expect(await input.getAttribute("placeholder")).toBe("sk-...");
    await input.press("Enter"); // an empty field hands nothing over
    expect(s.backend.calls("validate_openai_api_key")).toEqual([]);

    const held = s.backend.hold("validate_openai_api_key");
    await input.fill("  sk-test-0123456789abcdefghij  ");
    await input.press("Enter");
    await held.called;
    expect(await input.inputValue()).toBe("");
    expect(await input.isDisabled()).toBe(true);
    expect(await openai.getByRole("button", { name: "Validating..." }).isDisabled()).toBe(true);
    expect(await s.page.getByTestId("status").textContent()).toBe("Validating OpenAI API key...");
    held.resolve(null);
    await openai.getByLabel("OpenAI API Key saved").waitFor();
    expect(await openai.getByLabel("OpenAI API Key saved").textContent()).toBe("••••••••••••••••");
    expect(s.backend.calls("validate_openai_api_key")[0].args).toEqual({ apiKey: "sk-test-0123456789abcdefghij" });
    expect(s.backend.calls("save_api_key")[0].args).toEqual({ apiKey: "sk-test-0123456789abcdefghij" });
    expect(await s.page.getByTestId("status").textContent()).toBe("OpenAI API key validated and saved securely");
    expect(await openai.locator(".key-badge.user").textContent()).toBe("User Key");
    await s.snap("settings-key-saved", { locator: section("AI Configuration") });
  });

  it("a refused key opens the error dialog and sets no mask; Save with an empty field asks for a key", async () => {
    s.backend.fail("validate_claude_api_key", "Invalid or revoked API key. Please check your Claude API key.");
    await s.mount("drawers/SettingsPanel.fixture", "SettingsWithKeys", { settings: defaultSettings() });
    const claude = row("Claude (Anthropic) API Key");
    await claude.getByRole("button", { name: "Save" }).click();
    expect(await s.page.getByTestId("status").textContent()).toBe("Please enter a Claude API key");
    await claude.getByLabel("Claude (Anthropic) API Key").fill("sk-ant-wrong");
    await claude.getByRole("button", { name: "Save" }).click();
    await expect
      .poll(() => s.page.getByTestId("error").textContent())
      .toBe("Claude API Key Validation Failed: Invalid or revoked API key. Please check your Claude API key.");
    expect(s.backend.calls("save_claude_api_key")).toEqual([]);
    expect(await claude.getByLabel("Claude (Anthropic) API Key").inputValue()).toBe("");
    expect(await claude.getByRole("button", { name: "Save" }).isEnabled()).toBe(true);
    expect(await claude.locator(".key-mask").count()).toBe(0);
  });

  it("a key of the account session shows no mask and no Remove, but lets the user add one", async () => {
    s.backend.reply("get_key_status", { openai: { source: "subscription" }, claude: { source: "none" } });
    await s.mount("drawers/SettingsPanel.fixture", "SettingsWithKeys", { settings: defaultSettings(), savedApiKey: "••••••••••••••••" });
    const openai = row("OpenAI API Key");
    // before the status is known: no badge, the key-prefix placeholder, no mask
    expect(await openai.locator(".key-badges").count()).toBe(0);
    expect(await openai.locator(".key-mask").count()).toBe(0);
    await s.page.getByRole("button", { name: "load key status" }).click();
    await openai.locator(".key-badge.account").waitFor();
    expect(await openai.getByRole("button", { name: "Remove key" }).count()).toBe(0);
    expect(await openai.getByText("Add Custom OpenAI Key").count()).toBe(1);
    expect(await openai.getByLabel("OpenAI API Key").getAttribute("placeholder")).toBe("Add your own key (optional)");
    expect(await row("Claude (Anthropic) API Key").getByLabel("Claude (Anthropic) API Key").getAttribute("placeholder")).toBe("sk-ant-...");
    await s.snap("settings-key-subscription", { locator: section("AI Configuration") });
  });

  it("removing the user's key while the session has one lights the account badge", async () => {
    s.backend.replyOnce("get_key_status", { openai: { source: "byok" }, claude: { source: "none" } });
    s.backend.reply("remove_byok_key", { openai: { source: "subscription" }, claude: { source: "none" } });
    await s.mount("drawers/SettingsPanel.fixture", "SettingsWithKeys", { settings: defaultSettings(), savedApiKey: "••••••••••••••••" });
    await s.page.getByRole("button", { name: "load key status" }).click();
    const openai = row("OpenAI API Key");
    await openai.getByRole("button", { name: "Remove key" }).click();
    await openai.locator(".key-badge.account").waitFor();
    expect(s.backend.calls("remove_byok_key")[0].args).toEqual({ provider: "openai" });
    expect(await s.page.getByTestId("status").textContent()).toBe("Your OpenAI key removed. Subscription key is now active.");
    expect(await openai.locator(".key-mask").count()).toBe(0);
  });

  it("without the removal operation the row deletes through the older command", async () => {
    await mountPanel({ onRemoveBYOKKey: undefined, savedClaudeApiKey: "••••••••••••••••", keyStatus: { openai: { source: "none" }, claude: { source: "byok" } } });
    await row("Claude (Anthropic) API Key").getByRole("button", { name: "Remove key" }).click();
    expect(await names("onDeleteClaudeApiKey")).toEqual([["onDeleteClaudeApiKey"]]);
  });
});

describe("looks", () => {
  it.each(["GitHubDark", "Paper"])("in %s", async (t) => {
    s.backend.reply("get_key_status", { openai: { source: "byok" }, claude: { source: "subscription" } });
    await mountPanel(
      {
        userEmail: "ada@example.com",
        savedApiKey: "••••••••••••••••",
        keyStatus: { openai: { source: "byok" }, claude: { source: "subscription" } },
        latestVersion: "1.4.0",
      },
      t,
    );
    await field(/^AI Model/).waitFor();
    await s.snap(`settings-top-${t}`);
    await drawer().evaluate((el) => el.scrollTo(0, 640));
    await s.snap(`settings-middle-${t}`);
    await drawer().evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await s.snap(`settings-bottom-${t}`);
    await drawer().evaluate((el) => el.scrollTo(0, 0));
    await menu(/^AI Model/).click();
    await s.snap(`settings-models-${t}`);
  });
});

describe("checkboxes", () => {
  const MARGIN = 4;

  // The share of a checkbox's inner half not drawn in the colour around the
  // box: next to none for an empty box, most of it for a ticked one.
  async function filled(box: ReturnType<typeof drawer>): Promise<number> {
    const r = (await box.boundingBox())!;
    const pixels = decodePng(
      await s.page.screenshot({ clip: { x: r.x - MARGIN, y: r.y - MARGIN, width: r.width + 2 * MARGIN, height: r.height + 2 * MARGIN } }),
    );
    const around = pixels.at(0, 0);
    const side = (n: number) => [Math.round(MARGIN + n / 4), Math.round(MARGIN + (n * 3) / 4)];
    const [x0, x1] = side(r.width);
    const [y0, y1] = side(r.height);
    let differ = 0;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const c = pixels.at(x, y);
        if (Math.abs(c[0] - around[0]) + Math.abs(c[1] - around[1]) + Math.abs(c[2] - around[2]) > 24) differ++;
      }
    }
    return differ / ((x1 - x0) * (y1 - y0));
  }

  it("are empty when off and filled when on, in every theme", async () => {
    await mountPanel();
    const off = drawer().locator('input[type="checkbox"]:not(:checked)').first();
    const on = drawer().locator('input[type="checkbox"]:checked').first();
    await off.scrollIntoViewIfNeeded();
    const seen: [string, number, number][] = [];
    for (const { value } of APP_THEMES) {
      await s.setTheme(value);
      seen.push([value, await filled(off), await filled(on)]);
    }
    for (const [value, empty, ticked] of seen) {
      expect.soft(empty, `${value}: unchecked`).toBeLessThan(0.1);
      expect.soft(ticked, `${value}: checked`).toBeGreaterThan(0.5);
    }
    for (const t of ["GitHubDark", "Paper"]) {
      await s.setTheme(t);
      await s.snap(`settings-checkboxes-${t}`);
    }
  });
});
