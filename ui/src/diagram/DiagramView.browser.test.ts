import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, usePage, type PageSession } from "../../test/harness/browser";

// The design answer the app ships as a demo, and a richer hand-written diagram.
const demo = JSON.parse(
  readFileSync(new URL("../../../public/demo/system-design/design-url-shortener.concise.junior.json", import.meta.url), "utf8"),
) as { high_level_diagram: string; detailed_diagram: string };

const ARCHITECTURE = [
  "```mermaid",
  "flowchart TB",
  "    subgraph Edge",
  "        Client[Browser] --> CDN[CloudFront CDN]",
  "        CDN --> GW[API Gateway]",
  "    end",
  "    subgraph Core",
  "        GW --> Read[Redirect Service<br>hot path]",
  "        Read --> Cache[Redis cluster<br>LRU, TTL 24h]",
  "        Read -->|miss| Replica[(Postgres read replica)]",
  "        GW --> Ranges[Key range allocator<br>host: zk-1:2181]",
  "        Read --> Bus[Event Bus]",
  "    end",
  "```",
  "",
  "--- ASCII DIAGRAM ---",
  "Browser -> CDN -> Gateway -> { Redirect, Allocator }",
].join("\n");

// Records every scratch element the library adds to the page while it renders.
async function watchRenders(s: PageSession): Promise<void> {
  await s.page.evaluate(() => {
    const w = window as unknown as { __renders: string[] };
    w.__renders = [];
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) if (n instanceof Element && n.id.startsWith("dmermaid-")) w.__renders.push(n.id);
    }).observe(document.body, { childList: true });
  });
}

// Renders started since `watchRenders` (each has its own element id).
const renders = (s: PageSession) =>
  s.page.evaluate(() => new Set((window as unknown as { __renders: string[] }).__renders).size);

let s: PageSession;
const mermaidRequests: string[] = [];

beforeAll(async () => {
  s = await openPage({ viewport: { width: 900, height: 900 } });
  s.page.on("request", (r) => {
    if (/mermaid\.core/.test(r.url())) mermaidRequests.push(r.url());
  });
});

afterAll(async () => {
  // Fails on any policy violation ("Refused to …") or uncaught error of the whole file.
  await s.close();
});

describe("DiagramView in the browser, under the app's policy", () => {
  it("fetches the library only at the first diagram", async () => {
    await s.mount("content/MarkdownContent", "MarkdownContent", {
      content: "Plain **text** and code:\n```python\nprint(1)\n```",
    });
    await s.page.getByText("print").waitFor();
    expect(mermaidRequests).toEqual([]);

    await s.mount("diagram/DiagramView", "DiagramView", { content: demo.high_level_diagram });
    await s.page.locator(".scrollable-diagram svg").waitFor();
    expect(mermaidRequests).toHaveLength(1);
  });

  it.each([
    ["GitHubDark", "rgb(88, 166, 255)", "rgb(248, 81, 73)"],
    ["Paper", "rgb(25, 118, 210)", "rgb(211, 47, 47)"],
  ])("draws in the colours of %s, with the library's and our own styles applied", async (theme, info, danger) => {
    await s.mount("diagram/DiagramView", "DiagramView", { content: ARCHITECTURE, themeKey: theme }, { theme });
    const svg = s.page.locator(".scrollable-diagram svg");
    await svg.waitFor();
    const look = await svg.evaluate((el) => {
      const style = (q: string) => {
        const n = el.querySelector(q);
        return n ? getComputedStyle(n) : null;
      };
      const plain = el.querySelector(".node:not(.cylinder, .hexagon, .diamond, .rounded) rect");
      const cylinder = el.querySelector(".node.cylinder path");
      return {
        styles: [...el.querySelectorAll("style")].map((s) => s.sheet !== null),
        plainStroke: plain ? getComputedStyle(plain).stroke : null,
        plainFill: plain ? getComputedStyle(plain).fill : null,
        cylinderStroke: cylinder ? getComputedStyle(cylinder).stroke : null,
        edgeWidth: style(".flowchart-link")?.strokeWidth,
        labelWeight: style(".nodeLabel")?.fontWeight,
        labelAlign: style(".nodeLabel")?.textAlign,
        font: getComputedStyle(el).fontFamily,
        hexagons: el.querySelectorAll(".node.hexagon").length,
        diamonds: el.querySelectorAll(".node.diamond").length,
        rounded: el.querySelectorAll(".node.rounded").length,
      };
    });
    // Both style elements are live: the library's (fonts, shapes) and ours (edges, labels).
    expect(look.styles).toEqual([true, true]);
    expect(look.font).toMatch(/trebuchet/i);
    expect(look.plainStroke).toBe(info);
    expect(look.plainFill).toBe(info.replace("rgb", "rgba").replace(")", ", 0.1)"));
    expect(look.cylinderStroke).toBe(danger);
    expect(look.edgeWidth).toBe("2.5px");
    expect(look.labelWeight).toBe("600");
    expect([look.hexagons, look.diamonds, look.rounded]).toEqual([1, 1, 1]);
    const caption = s.page.getByText("ASCII Diagram:", { exact: true });
    expect(await caption.count()).toBe(1);
    expect(await caption.isVisible()).toBe(true);
    expect(await s.page.getByText("Browser -> CDN").count()).toBe(1);
    await s.snap(`diagram-architecture-${theme}`);
  });

  it("waits on a diagram cut in the middle without calling the library", async () => {
    await s.mount("diagram/DiagramView", "DiagramView", { content: "flowchart LR\n  A[Client] --> B[Ser" });
    await watchRenders(s);
    await s.page.getByText("Rendering diagram...").waitFor();
    await s.page.waitForTimeout(500);
    expect(await renders(s)).toBe(0);
    expect(await s.page.getByText("Rendering diagram...").count()).toBe(1);

    await s.update({ content: "flowchart LR\n  A[Client] --> B[Server]" });
    await s.page.locator(".scrollable-diagram svg").waitFor();
    expect(await renders(s)).toBe(1);
  });

  it("offers Show Code for a syntax error, and Retry once the code is shown", async () => {
    const broken = "flowchart TB\n  A[Start] --> B\n  B --> C{{{D}";
    await s.mount("diagram/DiagramView", "DiagramView", { content: broken });
    await watchRenders(s);
    await s.page.getByText("⚠ Mermaid syntax error").waitFor();
    expect(await s.page.locator("svg").count()).toBe(0);
    // The failed render leaves nothing behind on the page.
    expect(await s.page.locator('[id^="dmermaid-"]').count()).toBe(0);
    expect(s.consoleErrors().some((e) => e.startsWith("Mermaid render error:"))).toBe(true);

    await s.page.getByRole("button", { name: "Show Code" }).click();
    await s.page.getByText("C{{{D}").waitFor();
    // The first render can start before the watch does: count from here.
    const before = await renders(s);
    await s.page.getByRole("button", { name: "Retry" }).click();
    // A loaded machine may take a while over the second render.
    await expect.poll(() => renders(s), { timeout: 10_000 }).toBe(before + 1);
    await s.page.getByText("⚠ Mermaid syntax error").waitFor();
  });

  it("shows the picture's source on demand and the diagram again", async () => {
    await s.mount("diagram/DiagramView", "DiagramView", { content: demo.detailed_diagram, direction: "TB" });
    await s.page.locator(".scrollable-diagram svg").waitFor();
    await s.page.getByRole("button", { name: "Show Code" }).click();
    await s.page.getByText("flowchart LR").waitFor();
    await s.page.getByRole("button", { name: "Show Diagram" }).click();
    await s.page.locator(".scrollable-diagram svg").waitFor();
  });

  it("keeps the bold and break tags the rewriting gives labels", async () => {
    await s.mount("diagram/DiagramView", "DiagramView", { content: "flowchart TD\n  A[API<br>stateless<br>- create] --> B[Cache]" });
    await s.page.locator(".scrollable-diagram svg").waitFor();
    const label = await s.page.locator(".scrollable-diagram .nodeLabel").first().innerHTML();
    expect(label).toMatch(/<b>API<\/b><br>stateless<br>• create/);
  });
});

// The library measures labels on the page and hands back the handlers it was
// given: the policy refuses them (and style elements without the nonce) on
// the way, so this session lets those reports pass.
describe("DiagramView given hostile diagram text", () => {
  const h = usePage({ viewport: { width: 900, height: 900 }, allowProblems: /script-src-attr|style-src-elem/ });

  // Diagram texts that try to bind links or handlers: whatever they say, the
  // picture on the page holds no link and no handler.
  it.each([
    ["click directives after a semicolon", 'flowchart TD\n  A --> B; click A href "javascript:alert(1)"; click B href "http://example.com" _blank'],
    ["click directives on their own lines, any case", 'flowchart TD\n  A --> B\n  CLICK A href "javascript:alert(1)"\n  Click B call alert(1)'],
    ["a link in a label", 'flowchart TD\n  A["<a href=\'javascript:alert(1)\'>go</a>"] --> B'],
    ["a handler in a label", 'flowchart TD\n  A["<img src=x onerror=alert(1)><b onclick=alert(1)>x</b>"] --> B'],
    ["class diagram links and callbacks", 'classDiagram\n  class Shape\n  link Shape "https://example.com" "tip"\n  click Shape href "javascript:alert(1)"\n  callback Shape "alert"'],
    ["gantt clicks", "gantt\n  dateFormat YYYY-MM-DD\n  section S\n  Task :t1, 2024-01-01, 1d\n  click t1 href \"javascript:alert(1)\""],
    ["sequence actor links", "sequenceDiagram\n  participant A\n  link A: Dash @ https://example.com\n  links A: {\"Repo\": \"javascript:alert(1)\"}\n  A->>A: hi"],
  ])("%s: the picture holds no link and no handler", async (_name, code) => {
    await h.mount("diagram/DiagramView", "DiagramView", { content: code });
    await h.page.locator(".scrollable-diagram svg, [role=alert]").first().waitFor();
    const found = await h.page.evaluate(() => {
      const out: string[] = [];
      for (const el of document.querySelectorAll(".diagram-view *")) {
        if (el.localName === "a") out.push("<a>");
        for (const attr of el.attributes) if (attr.localName === "href" || /^on/i.test(attr.name)) out.push(`${el.localName} ${attr.name}`);
      }
      return out;
    });
    expect(found).toEqual([]);
    expect(await h.page.locator(".scrollable-diagram svg").count()).toBe(1);
  });
});
