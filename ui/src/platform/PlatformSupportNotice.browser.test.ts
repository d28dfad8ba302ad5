// The platform notice by user agent, and its hover tooltip.
import { beforeAll, describe, expect, it } from "vitest";
import { usePage } from "../../test/harness/browser";

const PLATFORMS = [
  {
    platform: "linux",
    ua: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
    icon: "--theme-warning",
    text:
      "Partial features on Linux:\n" +
      "Privacy Mode: Overlay only — does not prevent all capture methods\n" +
      "Window Transparency: Disabled on Linux (WebKitGTK repaint bug)\n" +
      "Solve (Window): Only lists windows on the current workspace — switch workspaces before capturing\n" +
      "✓ Use Windows for full support",
  },
  {
    platform: "macos",
    ua: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
    icon: "--theme-warning",
    text: "Partial features on macOS:\nPrivacy Mode: Overlay only — does not prevent all capture methods\n✓ Use Windows for full support",
  },
  {
    platform: "windows",
    ua: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
    icon: "--theme-success",
    text: "All features on Windows:\nWindow Transparency: Full support\nPrivacy Mode: OS-level anti-capture.",
  },
];

describe.each(PLATFORMS)("on $platform", ({ platform, ua, icon, text }) => {
  const s = usePage({ userAgent: ua });
  beforeAll(async () => {
    // Room below and left of the button for the right-aligned tooltip.
    await s.mount("platform/PlatformSupportNotice", "PlatformSupportNotice", {}, {
      style: { padding: "16px 16px 16px 260px", height: "270px" },
    });
  });
  const button = () => s.page.getByRole("button", { name: "Platform feature support" });
  const tooltip = () => s.page.getByRole("tooltip");

  it("lists what works and what is limited while hovered", async () => {
    expect(await tooltip().count()).toBe(0);
    await button().hover();
    expect(await tooltip().innerText()).toBe(text);
    const drawn = await button().locator("svg").evaluate((el) => getComputedStyle(el).color);
    expect(drawn).toBe(await s.cssColour(`var(${icon})`));
    for (const theme of ["GitHubDark", "Paper"]) {
      await s.setTheme(theme);
      await s.snap(`PlatformSupportNotice-${platform}-${theme}`, { locator: s.page.locator("[data-fixture]") });
    }
    await s.page.mouse.move(5, 5);
    expect(await tooltip().count()).toBe(0);
  });

  if (platform !== "linux") return;
  it("shows the tooltip below the button, right-aligned, while hovered or focused", async () => {
    await button().hover();
    const b = (await button().boundingBox())!;
    const t = (await tooltip().boundingBox())!;
    // Sizes are design pixels in rem: 14 of them to the root font size.
    const px = (await s.page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize))) / 14;
    expect(t.x + t.width).toBeCloseTo(b.x + b.width, 1);
    expect(t.y - (b.y + b.height)).toBeCloseTo(4 * px, 1);
    expect(t.width).toBeCloseTo(220 * px, 0);
    await s.page.mouse.move(5, 5);
    expect(await tooltip().count()).toBe(0);

    await s.page.keyboard.press("Tab");
    expect(await tooltip().count()).toBe(1);
    await s.page.keyboard.press("Tab");
    expect(await tooltip().count()).toBe(0);
  });
});
