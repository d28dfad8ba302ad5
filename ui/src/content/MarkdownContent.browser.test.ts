import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, type PageSession } from "../../test/harness/browser";

const lru = JSON.parse(
  readFileSync(new URL("../../../public/demo/coding/lru-cache.normal.json", import.meta.url), "utf8"),
) as { code: string; explanation: string[] };

let s: PageSession;

beforeAll(async () => {
  // The sanitiser parses hostile text into an inert document, where the
  // policy still reports the event-handler attributes it is about to drop.
  s = await openPage({ viewport: { width: 800, height: 900 }, allowProblems: /^policy violation: script-src-attr blocked inline \(\S*purify/ });
});

afterAll(async () => {
  // Fails on any policy violation or uncaught error of the whole file.
  await s.close();
});

describe("MarkdownContent in the browser", () => {
  it("keeps hostile Markdown inert: nothing runs", async () => {
    const hostile = [
      "Hi <script>window.__hit = 'script'</script>",
      '<img src="x" onerror="window.__hit = \'onerror\'">',
      "[link](javascript:window.__hit='link')",
      '<a href="javascript:window.__hit=\'a\'">a</a>',
      '<p style="color: red" onclick="window.__hit=\'click\'">styled</p>',
    ].join("\n\n");
    await s.mount("content/MarkdownContent", "MarkdownContent", { content: hostile });
    await s.page.getByText("styled").waitFor();
    for (const name of ["link", "a", "styled"]) await s.page.getByText(name, { exact: true }).click();
    expect(await s.page.evaluate(() => (window as unknown as { __hit?: string }).__hit)).toBeUndefined();
    expect(await s.page.locator("[onerror], [onclick], .formatted-markdown [style]").count()).toBe(0);
  });

  it.each([
    ["GitHubDark", "oneDark", "rgb(198, 120, 221)"],
    ["Paper", "githubLight", "rgb(0, 0, 159)"],
  ])("highlights code in %s with the %s colours", async (theme, codeTheme, keyword) => {
    const content = `${lru.explanation[0]}\n\n\`\`\`python\n${lru.code}\n\`\`\`\n\n| Op | Cost |\n|---|---|\n| get | O(1) |`;
    await s.mount("content/MarkdownContent", "MarkdownContent", { content, codeTheme, themeKey: theme }, { theme });
    const code = s.page.locator(".smooth-expand");
    await code.waitFor();
    expect(await code.locator(".token.keyword").first().evaluate((el) => getComputedStyle(el).color)).toBe(keyword);
    await s.page.mouse.move(0, 0);
    await code.hover();
    await s.page.getByRole("button", { name: "Copy code" }).waitFor();
    await s.snap(`markdown-code-${theme}`);
  });
});
