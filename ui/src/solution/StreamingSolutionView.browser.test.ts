import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { usePage, type PageSession } from "../../test/harness/browser";
import { CODING_SECTION_ORDER, DESIGN_SECTION_ORDER, SECTION_TITLES } from "./sections";

const demo = (path: string) =>
  JSON.parse(readFileSync(new URL(`../../../public/demo/${path}`, import.meta.url), "utf8")) as Record<string, unknown>;

// A model writes the coding fields in the order its schema asks for.
function asStreamed(answer: Record<string, unknown>): string {
  const { type, code, complexity, explanation, edge_cases, assumptions, ...rest } = answer;
  const ordered = type === "coding" ? { type, code, complexity, explanation, edge_cases, assumptions } : { type };
  return JSON.stringify({ ...ordered, ...rest }, null, 2);
}

const coding = demo("coding/lru-cache.normal.json");
const clean = demo("coding/two-sum.clean.json");
const design = demo("system-design/design-url-shortener.concise.junior.json");

const VIEW = "solution/StreamingSolutionView";
// The view fills the window and scrolls, as in the app.
const FILL = { height: "100%" };
const drawn = (s: PageSession) => s.page.locator("section[data-section]").evaluateAll((els) => els.map((e) => e.getAttribute("data-section")));
const headings = (s: PageSession) => s.page.locator("section[data-section] > h2").allInnerTexts();

// The view scrolls inside the window: one screenshot per window height.
async function snapPages(s: PageSession, name: string) {
  if (!process.env.TALLOWMERE_UI_SHOTS) return;
  const view = s.page.locator("[data-fixture] > div").first();
  const { height, page } = await view.evaluate((e) => ({ height: e.scrollHeight, page: e.clientHeight }));
  for (let i = 0; i * page < height; i++) {
    await view.evaluate((e, top) => (e.scrollTop = top), i * page);
    await s.snap(`${name}-${i}`);
  }
}

async function waitForDiagrams(s: PageSession) {
  await expect.poll(() => s.page.getByText("Rendering diagram...").count(), { timeout: 15_000 }).toBe(0);
}

describe("a finished answer", () => {
  const s = usePage({ viewport: { width: 800, height: 900 } });

  it.each(["GitHubDark", "Paper"])("coding, every section in order (%s)", async (theme) => {
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: asStreamed(coding), mode: "coding", codeLanguage: "python" }, { theme, style: FILL });
    expect(await drawn(s)).toEqual([...CODING_SECTION_ORDER]);
    expect(await headings(s)).toEqual(CODING_SECTION_ORDER.map((k) => SECTION_TITLES[k]));
    await expect.poll(() => s.page.getByText("Time complexity:").count()).toBe(1);
    expect(await s.page.locator("section[data-section=explanation] li").count()).toBe((coding.explanation as string[]).length);
    // Complete: no cursor.
    expect(await s.page.locator(".streaming-cursor").count()).toBe(0);
    await snapPages(s, `solution-coding-${theme}`);
  });

  it.each(["GitHubDark", "Paper"])("system design, every section in order with its bands (%s)", async (theme) => {
    await s.mount(
      VIEW,
      "StreamingSolutionView",
      { streamingContent: JSON.stringify(design), mode: "system-design", codeTheme: theme === "Paper" ? "githubLight" : "oneDark", themeKey: theme, diagramDirection: "LR" },
      { theme, mode: "system-design", style: FILL },
    );
    expect(await drawn(s)).toEqual([...DESIGN_SECTION_ORDER]);
    expect(await headings(s)).toEqual(DESIGN_SECTION_ORDER.map((k) => SECTION_TITLES[k]));
    const order = await s.page.locator("section[data-section], [role=heading][aria-level='2']").evaluateAll((els) =>
      els.map((e) => e.getAttribute("data-section") ?? e.textContent),
    );
    expect(order.indexOf("Core Design")).toBe(order.indexOf("data_model") - 1);
    expect(order.indexOf("Depth")).toBe(order.indexOf("deep_dives") - 1);
    // The data model is code, the deep dives and operations are their own lists.
    expect(await s.page.locator("section[data-section=data_model] pre").count()).toBe(1);
    expect(await s.page.locator("section[data-section=deep_dives] h4").count()).toBe((design.deep_dives as unknown[]).length);
    expect(await s.page.locator("section[data-section=reliability_operations] dt").count()).toBe(
      (design.reliability_operations as unknown[]).length,
    );
    await waitForDiagrams(s);
    expect(await s.page.locator("section[data-section$=_diagram] svg").count()).toBeGreaterThanOrEqual(2);
    await snapPages(s, `solution-design-${theme}`);
  });

  it("a clean coding answer shows only the code and its complexity", async () => {
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: asStreamed(clean), mode: "coding" });
    expect(await drawn(s)).toEqual(["code", "complexity"]);
  });

  it("design values in unexpected shapes: a listed data model is bullets, a requirements text gets a bullet per line", async () => {
    const odd = { ...design, data_model: ["users(id, name)", "links(code, url)"], functional_requirements: "Shorten links\nRedirect\n\nExpire" };
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: JSON.stringify(odd), mode: "system-design" }, { mode: "system-design" });
    expect(await s.page.locator("section[data-section=data_model] li").allInnerTexts()).toEqual(["users(id, name)", "links(code, url)"]);
    expect(await s.page.locator("section[data-section=data_model] pre").count()).toBe(0);
    expect(await s.page.locator("section[data-section=functional_requirements] li").allInnerTexts()).toEqual(["Shorten links", "Redirect", "Expire"]);
  });

  it("while incomplete, every cursor section shows the cursor and every section breathes", async () => {
    const text = JSON.stringify(design, null, 2);
    const cut = text.slice(0, text.indexOf('"architecture_walkthrough"') + 60);
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: cut, mode: "system-design" }, { mode: "system-design", theme: "Paper", style: FILL });
    expect((await drawn(s)).at(-1)).toBe("architecture_walkthrough");
    const withCursor = await s.page.locator("section:has(.design-streaming-cursor)").evaluateAll((els) => els.map((e) => e.getAttribute("data-section")));
    expect(withCursor).toEqual(["functional_requirements", "non_functional_requirements", "architecture_walkthrough"]);
    expect(await s.page.locator("section.streaming-breathing").count()).toBe((await drawn(s)).length);
    await s.page.locator("section[data-section=architecture_walkthrough]").scrollIntoViewIfNeeded();
    await s.snap("solution-design-streaming-Paper");
  });

  // The streaming looks: the cursors blink, the sections and the placeholder
  // breathe. A CSS animation's ticks restyle the page on the main thread
  // several times a second; a Web Animation of opacity runs on the compositor.
  it.each([
    ["system-design", JSON.stringify(design, null, 2).slice(0, 2000), ".design-streaming-cursor", [[0, "1"], [499, "1"], [500, "0"], [999, "0"], [1000, "1"]]],
    ["coding", asStreamed(coding).slice(0, 600), ".streaming-cursor", [[0, "1"], [800, "0.15"], [1200, "0.15"], [2000, "1"]]],
    ["system-design", JSON.stringify(design, null, 2).slice(0, 2000), "section.streaming-breathing", [[0, "1"], [3000, "0.94"], [6000, "1"]]],
    ["coding", "x".repeat(3000), "[role=status].streaming-breathing", [[0, "1"], [3000, "0.94"], [6000, "1"]]],
  ] as const)("%s: %s runs as a Web Animation, not a CSS one, in the same looks", async (mode, text, selector, looks) => {
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: text, mode }, { mode, style: FILL });
    const target = s.page.locator(selector).first();
    await target.waitFor();
    expect(await target.evaluate((e) => e.getAnimations().map((a) => [a instanceof CSSAnimation, a.effect?.getComputedTiming().iterations]))).toEqual([[false, Infinity]]);
    const seen = [];
    for (const [ms] of looks) {
      seen.push([
        ms,
        await target.evaluate((e, at) => {
          const a = e.getAnimations()[0];
          a.pause();
          a.currentTime = at;
          return getComputedStyle(e).opacity;
        }, ms),
      ]);
    }
    expect(seen).toEqual(looks);
  });

  it("before any record: the placeholder with the size written so far", async () => {
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: "x".repeat(3000), mode: "coding" }, { style: FILL });
    await s.page.getByText("Writing... 3KB").waitFor();
    expect(await drawn(s)).toEqual([]);
    await s.snap("solution-placeholder");
  });
});

// Each stream runs a few hundred pacer steps; a loaded machine needs the time.
describe("an answer streamed through the pacer", { timeout: 60_000 }, () => {
  const s = usePage({ clock: true, viewport: { width: 800, height: 900 } });

  // Feeds the answer as chunk events and lets the pacer reveal all of it;
  // answers the sections drawn after each step that changed them.
  async function stream(text: string, mode: string): Promise<string[][]> {
    await s.mount(`${VIEW}.fixture`, "PacedStreamingView", { mode }, { mode });
    for (let i = 0; i < text.length; i += 400) await s.backend.emit("generate:chunk", { content: text.slice(i, i + 400) });
    await s.page.clock.runFor((text.length / 50 + 2) * 60);
    return s.page.evaluate(() => window.__sectionsSeen!);
  }

  it.each([
    ["coding", asStreamed(coding), [...CODING_SECTION_ORDER]],
    ["system-design", JSON.stringify(design, null, 2), [...DESIGN_SECTION_ORDER]],
  ])("%s: sections appear one by one, in the final order", async (mode, text, final) => {
    const seen = await stream(text, mode);
    expect(seen.at(-1)).toEqual(final);
    // Every view extends the one before: nothing drawn goes away or moves.
    for (let i = 1; i < seen.length; i++) expect(seen[i].slice(0, seen[i - 1].length)).toEqual(seen[i - 1]);
    // One by one: most steps bring one new section (a short one may come with the next).
    expect(seen.length).toBeGreaterThanOrEqual(final.length / 2);
    if (mode === "coding") {
      // The cursor sits in the code while the answer streams, and goes at the end.
      expect(await s.page.locator(".streaming-cursor").count()).toBe(0);
    }
  });

  it("shows a large answer in full within ten seconds, however far it is ahead of the pace", async () => {
    const dives = Array.from({ length: 700 }, (_, i) => ({ ...(design.deep_dives as object[])[0], title: `Deep dive number ${i}` }));
    const text = JSON.stringify({ ...design, deep_dives: dives }, null, 2);
    expect(text.length).toBeGreaterThan(300_000);
    await s.mount(`${VIEW}.fixture`, "PacedStreamingView", { mode: "system-design" }, { mode: "system-design" });
    // The page's clock stands still but for the ten seconds: on a busy
    // machine the steps' own time would otherwise count against them.
    await s.page.clock.pauseAt((await s.page.evaluate(() => Date.now())) + 1000);
    for (let i = 0; i < text.length; i += 50_000) await s.backend.emit("generate:chunk", { content: text.slice(i, i + 50_000) });
    await s.page.clock.runFor(10_000);
    expect(await drawn(s)).toEqual([...DESIGN_SECTION_ORDER]);
    expect(await s.page.getByText("Deep dive number 699").count()).toBe(1);
  });

  it("shows the streaming cursor in the code while the answer is incomplete", async () => {
    const text = asStreamed(coding);
    await s.mount(`${VIEW}.fixture`, "PacedStreamingView", { mode: "coding" });
    await s.backend.emit("generate:chunk", { content: text.slice(0, 600) });
    await s.page.clock.runFor(1000);
    expect(await drawn(s)).toEqual(["code"]);
    expect(await s.page.locator("section[data-section=code] .streaming-cursor").count()).toBe(1);
    expect(await s.page.locator("section[data-section=code].streaming-breathing").count()).toBe(1);
    await s.snap("solution-coding-streaming");
  });
});

// The answer scrolls in its column; a diagram or code box in it scrolls sideways.
describe("the wheel over a box that scrolls sideways", () => {
  const s = usePage({ viewport: { width: 800, height: 600 } });

  it.each([
    // dx, dy, box scrolled to its right end first, page moves, box moves
    [10, 50, false, 50, 0],
    [-10, 50, true, 50, 0],
    [0, 50, false, 50, 0],
    [10, 50, true, 50, 0],
    [60, 5, false, 0, 60],
  ])("by (%i, %i), box at its end %s: the page moves %i, the box %i", async (dx, dy, atEnd, pageMoves, boxMoves) => {
    await s.mount(VIEW, "StreamingSolutionView", { streamingContent: JSON.stringify(design), mode: "system-design" }, { mode: "system-design", style: FILL });
    const box = s.page.locator(".scrollable-diagram:has(svg)").first();
    await box.waitFor();
    const column = s.page.locator("[data-fixture] > div").first();
    await box.evaluate((el, end) => {
      el.scrollIntoView({ block: "center" });
      el.scrollLeft = end ? el.scrollWidth : 0;
    }, atEnd);
    expect(await box.evaluate((el) => el.scrollWidth - el.clientWidth)).toBeGreaterThan(60);
    const where = async () => [await column.evaluate((el) => el.scrollTop), await box.evaluate((el) => el.scrollLeft)];
    const [top, left] = await where();
    const r = (await box.boundingBox())!;
    await s.page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await s.page.mouse.wheel(dx, dy);
    await expect.poll(where).toEqual([top + pageMoves, left + boxMoves]);
  });
});
