// The window picker: on its own (filtering, counts, confirming) and in the
// App, driven by the hotkeys as a user drives it, up to a capture of the
// chosen window that has gone meanwhile.
import { describe, expect, it } from "vitest";
import { scriptAppStart } from "../../../test/harness/app";
import { fn, openPage, usePage } from "../../../test/harness/browser";
import { APP_TEST_MS, APP_WAIT_MS, CAPTURE } from "../../../test/flows";
import type { WindowInfo } from "../../shell/commands/capture";

const w = (id: number, title: string, app_name: string, width = 1280, height = 720): WindowInfo => ({
  id,
  title,
  app_name,
  x: 0,
  y: 0,
  width,
  height,
});
const WINDOWS = [
  w(101, "Two Sum - LeetCode — a long title that needs to be cut somewhere along the row", "Chromium"),
  w(102, "notes.md", "Editor", 900, 1000),
  w(103, "Terminal", ""),
];

describe("WindowPicker on its own", { timeout: APP_TEST_MS }, () => {
  const s = usePage();
  const rows = () => s.page.getByRole("option");
  const selected = () => s.page.getByRole("option", { selected: true }).locator(".window-picker__row-title").innerText();
  const footer = () => s.page.locator(".window-picker__footer").innerText();

  it("filters by title or app name, counts, and confirms only a highlighted row that exists", async () => {
    await s.mount(
      "app/frame/WindowPicker",
      "WindowPicker",
      {
        windows: WINDOWS,
        selectedIndex: 2,
        confirmTrigger: 0,
        onSelect: fn("onSelect"),
        onClose: fn("onClose"),
        onSelectedIndexChange: fn("onSelectedIndexChange"),
        onFilteredCountChange: fn("onFilteredCountChange"),
        scrollUpLabel: "Ctrl+Alt+K",
        scrollDownLabel: "Ctrl+Alt+J",
        confirmLabel: "Ctrl+Alt+W",
      },
      { bind: { selectedIndex: "onSelectedIndexChange" } },
    );
    expect(await s.page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Filter windows...");
    expect(await rows().count()).toBe(3);
    expect(await selected()).toBe("Terminal");
    expect(await footer()).toBe("3 of 3 windows\nCtrl+Alt+K/Ctrl+Alt+J to navigate, Ctrl+Alt+W to select");
    // No app name: only the size.
    expect(await rows().nth(2).locator(".window-picker__row-meta").innerText()).toBe("1280x720");
    await s.snap("window-picker");

    await s.page.getByPlaceholder("Filter windows...").fill("  EDITOR ");
    expect(await rows().count()).toBe(1);
    expect(await selected()).toBe("notes.md");
    expect(await footer()).toContain("1 of 3 windows (filtered)");

    await s.page.getByPlaceholder("Filter windows...").fill("zzz");
    await s.page.getByText("No matching windows found").waitFor();
    expect(await footer()).toContain("0 of 3 windows (filtered)");
    await s.update({ confirmTrigger: 1 });
    expect(await s.calls("onSelect")).toEqual([]);

    await s.page.getByPlaceholder("Filter windows...").fill("");
    await rows().nth(1).hover();
    expect(await selected()).toBe("notes.md");
    await s.update({ confirmTrigger: 2 });
    expect((await s.calls("onSelect")).map((c) => (c.args[0] as WindowInfo).id)).toEqual([102]);
    // Past the end of the list, the highlight goes to its last row.
    await s.update({ selectedIndex: 7 });
    expect(await selected()).toBe("Terminal");
    expect((await s.calls("onFilteredCountChange")).map((c) => c.args[0])).toEqual([3, 1, 0, 3]);
    await s.page.locator(".window-picker__backdrop").click({ position: { x: 5, y: 5 } });
    expect(await s.calls("onClose")).toHaveLength(1);
  });
});

describe("the window flow in the App", { timeout: APP_TEST_MS }, () => {
  it("opens the picker by hotkey, moves and confirms by hotkey, then captures the chosen window", async () => {
    const s = await openPage({ clock: true });
    try {
      scriptAppStart(s.backend);
      s.backend.reply("list_windows", WINDOWS);
      await s.gotoApp();
      await s.page.getByRole("group", { name: "Solve" }).waitFor();
      // A short press, past the debounce of the last one. The clock stands
      // while the key is down, so that a slow machine cannot hold it past
      // the repeat delay.
      const press = async (action: string) => {
        await s.page.clock.pauseAt((await s.page.evaluate(() => Date.now())) + 2000);
        await s.backend.emit("hotkey-triggered", { action, state: "pressed" });
        await s.backend.emit("hotkey-triggered", { action, state: "released" });
        await s.page.clock.resume();
      };
      const selected = () => s.page.getByRole("option", { selected: true }).locator(".window-picker__row-title");

      await press("captureWindow");
      await s.page.getByRole("dialog", { name: "Select Window to Capture" }).waitFor();
      await selected().filter({ hasText: "Two Sum" }).waitFor();
      await press("scrollDown");
      await selected().filter({ hasText: "notes.md" }).waitFor();
      await press("scrollDown");
      await press("scrollDown"); // stays on the last row
      await selected().filter({ hasText: "Terminal" }).waitFor();
      await press("scrollUp");
      await selected().filter({ hasText: "notes.md" }).waitFor();

      await press("captureWindow");
      await s.page.getByText("Currently Selected Window").waitFor();
      expect(await s.page.getByRole("dialog").count()).toBe(0);
      expect(await s.page.locator(".selected-window__title").innerText()).toBe("“notes.md”");
      expect(await s.page.locator(".status-line__text").innerText()).toBe("Selected: Editor - notes.md");
      await s.snap("selected-window");

      // The third press captures it; it has been closed meanwhile.
      s.backend.fail("capture_window", "Window with ID 102 not found");
      await press("captureWindow");
      expect((await s.backend.waitForCall("capture_window", 1, APP_WAIT_MS)).args).toEqual({ windowId: 102 });
      await s.page.getByRole("alertdialog").waitFor();
      expect(await s.page.locator(".error-toast__message").innerText()).toBe("Window no longer available: Window with ID 102 not found");
      expect(await s.page.locator(".error-toast__resolution").innerText()).toBe("💡 Select a new window and try again");
      expect(await s.page.getByText("Currently Selected Window").count()).toBe(0);

      // Without a selection, the Window button opens the picker again; a window that is there is captured.
      await s.page.getByRole("button", { name: "OK" }).click();
      s.backend.reply("capture_window", { ...CAPTURE, method: "window" }).reply("extract_problem", { problem_found: false });
      await s.page.getByRole("group", { name: "Solve" }).getByRole("button", { name: /^Window/ }).click();
      await s.page.getByRole("option").first().click();
      await press("captureWindow");
      await s.backend.waitForCall("capture_window", 2, APP_WAIT_MS);
      await s.page.getByText("No problem found — make sure the problem statement is visible and try again").waitFor();
      expect(s.backend.calls("capture_window")[1].args).toEqual({ windowId: 101 });
    } finally {
      await s.close();
    }
  });
});
