// Demo mode in the whole App: a shipped answer fetched from the page's own
// /demo files, streamed at a live answer's pace, shown as a finished
// solution without a usage event. And the shipped answers themselves: the
// finished panel shows what the streamed view showed, and every diagram
// renders.
import { describe, expect, it } from "vitest";
import { scriptAppStart, storedSettings } from "../../test/harness/app";
import { fn, openPage, usePage, type PageSession } from "../../test/harness/browser";
import { APP_TEST_MS, APP_WAIT_MS, demoAnswer, demoFiles } from "../../test/flows";
import { solutionMarkdown } from "./copyAll";

const headings = (s: PageSession) => s.page.locator("main section > h2").allInnerTexts();
const statusText = (s: PageSession) => s.page.locator(".status-line__text").innerText();

describe("demo mode in the App", { timeout: APP_TEST_MS }, () => {
  it("streams a clean coding demo from /demo at a live pace, then shows only its code and complexity", async () => {
    const s = await openPage({ clock: true });
    try {
      const settings = storedSettings();
      settings.llm.codingVerbosity = "clean";
      scriptAppStart(s.backend, { settings });
      await s.context.grantPermissions(["clipboard-read", "clipboard-write"]);
      const fetched: string[] = [];
      s.page.on("request", (r) => {
        const path = new URL(r.url()).pathname;
        if (path.startsWith("/demo/")) fetched.push(path);
      });
      await s.gotoApp();
      await s.page.getByRole("group", { name: "Solve" }).waitFor();
      // Far enough ahead that a busy machine does not pass it before the call lands.
      await s.page.clock.pauseAt((await s.page.evaluate(() => Date.now())) + 10_000);

      await s.page.getByRole("button", { name: "Demo mode" }).click();
      await expect.poll(() => fetched.length, { timeout: APP_WAIT_MS }).toBe(2);
      expect(fetched[0]).toBe("/demo/coding/manifest.json");
      expect(fetched[1]).toMatch(/^\/demo\/coding\/[a-z-]+\.clean\.json$/);
      const file = fetched[1].slice("/demo/".length);
      const answer = demoAnswer(file);
      const text = JSON.stringify(answer, null, 2);

      // 50 characters at once, the rest 50 at a time every 40 to 60 ms.
      await s.page.getByRole("heading", { name: "Code" }).waitFor();
      await s.page.clock.runFor(500);
      expect(await statusText(s)).not.toBe("Demo loaded!");
      expect(await s.page.locator(".processing-view").count()).toBe(1);
      await s.snap("demo-streaming");
      const steps = Math.ceil(text.length / 50);
      await s.page.clock.runFor(Math.max(0, (steps - 1) * 40 - 500 - 200));
      expect(await s.page.getByText("Demo loaded!").count()).toBe(0);
      await s.page.clock.runFor(steps * 20 + 400);
      await s.page.getByText("Demo loaded!").waitFor();

      expect(await headings(s)).toEqual(["Code", "Complexity"]);
      expect(s.backend.calls("send_problem_event")).toEqual([]);
      expect(s.backend.calls().filter((c) => /extract|generate|capture/.test(c.cmd))).toEqual([]);
      // The demo button stays lit and is off outside the home view.
      const demoButton = s.page.getByRole("button", { name: "Demo mode" });
      expect(await demoButton.isDisabled()).toBe(true);

      await s.page.getByRole("button", { name: "Copy All" }).click();
      await s.page.getByRole("button", { name: "Copied" }).waitFor();
      expect(await s.page.evaluate(() => navigator.clipboard.readText())).toBe(solutionMarkdown(answer));
      await s.snap("demo-copied");
      await s.page.clock.runFor(2100);
      await s.page.getByRole("button", { name: "Copy All" }).waitFor();
    } finally {
      await s.close();
    }
  });

  it("picks a design demo of the settings' verbosity and level, and a reset drops it", async () => {
    const s = await openPage();
    try {
      const settings = storedSettings();
      settings.ui.mode = "system-design";
      settings.llm.designVerbosity = "explanatory";
      settings.llm.designLevel = "Staff";
      scriptAppStart(s.backend, { settings });
      const fetched: string[] = [];
      s.page.on("request", (r) => {
        const path = new URL(r.url()).pathname;
        if (path.startsWith("/demo/")) fetched.push(path);
      });
      await s.gotoApp();
      await s.page.getByRole("button", { name: "Demo mode" }).click();
      await expect.poll(() => fetched.length, { timeout: APP_WAIT_MS }).toBe(2);
      expect(fetched[0]).toBe("/demo/system-design/manifest.json");
      expect(fetched[1]).toMatch(/^\/demo\/system-design\/[a-z-]+\.explanatory\.staff\.json$/);
      await s.page.getByRole("heading", { name: "Title" }).waitFor();
      await s.page.getByRole("button", { name: /^Reset/ }).click();
      await s.page.getByRole("button", { name: "System Design" }).waitFor();
      expect(await statusText(s)).toBe("Session reset");
      expect(await s.page.locator(".processing-view").count()).toBe(0);
      expect(await s.page.getByRole("button", { name: "Demo mode" }).isDisabled()).toBe(false);
    } finally {
      await s.close();
    }
  });
});

describe("the shipped answers", { timeout: APP_TEST_MS }, () => {
  const s = usePage({ viewport: { width: 900, height: 900 } });

  it.each([["coding/lru-cache.normal.json"], ["coding/number-of-islands.explanatory.json"], ["system-design/design-uber.explanatory.mid.json"]])(
    "the finished panel of %s shows the sections the streamed view showed",
    async (file) => {
      const answer = demoAnswer(file);
      const mode = answer.type === "coding" ? "coding" : "system-design";
      await s.mount("solution/StreamingSolutionView", "StreamingSolutionView", {
        streamingContent: JSON.stringify(answer, null, 2),
        mode,
      });
      const streamed = await s.page.locator("section > h2").allInnerTexts();
      const bands = await s.page.locator("[role=heading][aria-level='2']").allInnerTexts();
      await s.mount("solution/SolutionPanel", "SolutionPanel", {
        solution: answer,
        displayedVerbosity: "normal",
        codeLanguage: "python",
        codeTheme: "oneDark",
        iterationCount: 0,
        maxIterations: 5,
        copyState: "idle",
        onCopyAll: fn("onCopyAll"),
      });
      expect(await s.page.locator("section > h2").allInnerTexts()).toEqual(streamed);
      expect(await s.page.locator("[role=heading][aria-level='2']").allInnerTexts()).toEqual(bands);
      expect(streamed.length).toBe(mode === "coding" ? 5 : 15);
    },
  );

  it("every diagram of the design demos renders without a syntax error", { timeout: 240_000 }, async () => {
    const files = demoFiles("system-design");
    expect(files.length).toBeGreaterThan(0);
    const failures: string[] = [];
    for (const file of files) {
      const answer = demoAnswer(file) as { high_level_diagram: string; detailed_diagram: string };
      for (const field of ["high_level_diagram", "detailed_diagram"] as const) {
        const content = answer[field];
        const expected = content.split("```mermaid").length - 1;
        await s.mount("content/MarkdownContent", "MarkdownContent", { content, diagramDirection: "TB" });
        await expect
          .poll(async () => (await s.page.locator(".scrollable-diagram svg").count()) + (await s.page.getByText("Mermaid syntax error").count()), {
            timeout: 20_000,
          })
          .toBeGreaterThanOrEqual(expected);
        if ((await s.page.getByText("Mermaid syntax error").count()) > 0) failures.push(`${file} ${field}`);
      }
    }
    expect(failures).toEqual([]);
  });
});
