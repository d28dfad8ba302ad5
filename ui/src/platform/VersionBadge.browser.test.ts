// The version badge and the update banner: what they show for each pair of
// versions, and that both open the downloads page through the opener.
import { describe, expect, it } from "vitest";
import { usePage } from "../../test/harness/browser";
import { DOWNLOADS_URL } from "./links";

const s = usePage();

const fixture = () => s.page.locator("[data-fixture]");
const style = (selector: string) =>
  s.page.locator(selector).evaluate((el) => {
    const cs = getComputedStyle(el);
    return { color: cs.color, opacity: cs.opacity };
  });
const themeColour = (name: string) => s.cssColour(`var(${name})`);

describe("VersionBadge", () => {
  it.each([
    [{ appVersion: null, latestVersion: "1.4.0" }, ""],
    [{ appVersion: "1.3.3", latestVersion: null }, "v1.3.3"],
    [{ appVersion: "1.3.3", latestVersion: "" }, "v1.3.3"],
    [{ appVersion: "1.3.3", latestVersion: "1.3.3" }, "v1.3.3"],
    [{ appVersion: "1.4.0", latestVersion: "1.3.9" }, "v1.4.0"],
    [{ appVersion: "1.3.3", latestVersion: "v1.3.10" }, "⚠ v1.3.3 → vv1.3.10"],
    [{ appVersion: "1.3.3", latestVersion: "1.4.0" }, "⚠ v1.3.3 → v1.4.0"],
  ])("%j shows %j", async (props, text) => {
    await s.mount("platform/VersionBadge", "VersionBadge", props);
    expect(await fixture().innerText()).toBe(text);
  });

  it("is quiet without news and in the warning colour with them; a click opens the downloads page", async () => {
    await s.mount("platform/VersionBadge", "VersionBadge", { appVersion: "1.3.3", latestVersion: "1.3.3" });
    expect(await style("button")).toEqual({ color: await themeColour("--theme-text-secondary"), opacity: "0.5" });
    await s.mount("platform/VersionBadge", "VersionBadge", { appVersion: "1.3.3", latestVersion: "1.4.0" });
    expect(await style("button")).toEqual({ color: await themeColour("--theme-warning"), opacity: "0.8" });
    expect(await style("button span")).toMatchObject({ color: await themeColour("--theme-text-secondary") });
    expect(await s.page.getByRole("button").getAttribute("title")).toBe("Open downloads page");

    await s.page.getByRole("button").click();
    const call = await s.backend.waitForCall("plugin:opener|open_url");
    expect(call.args).toEqual({ url: DOWNLOADS_URL });
  });
});

describe("UpdateBanner", () => {
  it.each([
    [{ appVersion: "1.3.3", latestVersion: "1.4.0" }, "⚠ v1.3.3 → v1.4.0 available · Download"],
    [{ appVersion: "1.3.3", latestVersion: "1.3.3" }, ""],
    [{ appVersion: "1.3.3", latestVersion: null }, ""],
    [{ appVersion: null, latestVersion: "1.4.0" }, ""],
    [{ appVersion: "1.4.0", latestVersion: "1.3.3" }, ""],
  ])("%j shows %j", async (props, text) => {
    await s.mount("platform/UpdateBanner", "UpdateBanner", props);
    expect(await fixture().innerText()).toBe(text);
  });

  it("opens the downloads page instead of navigating, and says nothing when that fails", async () => {
    s.backend.failOnce("plugin:opener|open_url", "Failed to open a URL");
    await s.mount("platform/UpdateBanner", "UpdateBanner", { appVersion: "1.3.3", latestVersion: "1.4.0" });
    const before = s.page.url();
    const opened = s.backend.calls("plugin:opener|open_url").length;
    await s.page.getByRole("link", { name: "Download" }).click();
    await s.backend.waitForCall("plugin:opener|open_url", opened + 1);
    expect(s.page.url()).toBe(before);
    expect(s.problems()).toEqual([]);
  });
});

it.each(["GitHubDark", "Paper"])("badge and banner look right in %s", async (theme) => {
  for (const [name, props] of [
    ["UpdateBanner", { appVersion: "1.3.3", latestVersion: "1.4.0" }],
    ["VersionBadge", { appVersion: "1.3.3", latestVersion: "1.4.0" }],
  ] as const) {
    await s.mount(`platform/${name}`, name, props, { theme, style: { padding: "16px", width: "360px" } });
    await s.snap(`${name}-${theme}`, { locator: fixture() });
  }
  await s.mount("platform/VersionBadge", "VersionBadge", { appVersion: "1.3.3", latestVersion: null }, { theme, style: { padding: "16px", width: "360px" } });
  await s.snap(`VersionBadge-current-${theme}`, { locator: fixture() });
});
