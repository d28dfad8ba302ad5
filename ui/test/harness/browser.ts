// What a browser test uses: a fresh page in the shared headless Chromium,
// served by the loopback page server under the app's policy, with the fake
// back end installed before the page's scripts.
//
//   const s = await openPage();
//   await s.mount("widgets/SelectMenu", "SelectMenu", { value: "a", options, onChange: fn("onChange") });
//   await s.page.getByRole("button").click();
//   expect(await s.calls("onChange")).toEqual([...]);
//   await s.close();   // fails the test on policy violations and uncaught errors
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, inject } from "vitest";
import { FakeBackend } from "./backend";
import { UI_DIR } from "./build";
import type { MountOptions, RecordedCall } from "./fixture-protocol";

export { fn } from "./fixture-protocol";
export type { Call, Held } from "./backend";
export { FakeBackend };

export const FIXTURE_PATH = "/test/fixture/";

export interface OpenOptions {
  /** Window size in CSS pixels (default 800 x 600, the app's window). */
  viewport?: { width: number; height: number };
  /** The page's user agent (platform detection reads it). */
  userAgent?: string;
  /** Installs Playwright's clock before the page loads; a time fixes "now". */
  clock?: boolean | { time: number | string | Date };
  /** Light or dark for prefers-color-scheme (default dark). */
  colorScheme?: "light" | "dark";
  /** Policy violations and uncaught errors that `close()` tolerates. */
  allowProblems?: RegExp;
}

export interface PageSession {
  page: Page;
  context: BrowserContext;
  backend: FakeBackend;
  /** The page server's origin, e.g. "http://127.0.0.1:40123". */
  origin: string;
  /** Opens the app's own page (the whole App) at `path`. */
  gotoApp(path?: string): Promise<void>;
  /** Mounts `exportName` of src/<module>.tsx in the fixture page. */
  mount(module: string, exportName: string, props?: Record<string, unknown>, options?: MountOptions): Promise<void>;
  /** Renders the mounted component again with these properties merged in. */
  update(props: Record<string, unknown>): Promise<void>;
  /** Calls of the fixture's recording callbacks (see `fn`). */
  calls(name?: string): Promise<RecordedCall[]>;
  /** Sets the document's data-theme. */
  setTheme(theme: string): Promise<void>;
  /** A CSS colour (e.g. "var(--theme-accent)") as the page computes it: "rgb(…)". */
  cssColour(colour: string): Promise<string>;
  /** Saves a screenshot to $TALLOWMERE_UI_SHOTS/<name>.png when that variable is set. */
  snap(name: string, target?: { locator?: ReturnType<Page["locator"]> }): Promise<void>;
  /** Policy violations, uncaught errors and console errors so far. */
  problems(): string[];
  consoleErrors(): string[];
  /** Closes the page's context; throws when the page broke the policy or threw. */
  close(): Promise<void>;
}

let browser: Promise<Browser> | null = null;

function connect(): Promise<Browser> {
  browser ??= chromium.connect(inject("browserEndpoint"));
  return browser;
}

/** Ends this test file's connection to the shared browser (setup file). */
export async function disconnect(): Promise<void> {
  const b = browser;
  browser = null;
  if (b) await (await b).close();
}

export async function openPage(options: OpenOptions = {}): Promise<PageSession> {
  const origin = inject("pageServerUrl");
  const context = await (await connect()).newContext({
    viewport: options.viewport ?? { width: 800, height: 600 },
    userAgent: options.userAgent,
    colorScheme: options.colorScheme ?? "dark",
    baseURL: origin,
  });
  const backend = new FakeBackend();
  await backend.attach(context);

  const problems: string[] = [];
  const consoleErrors: string[] = [];
  await context.exposeBinding("__tallowmereReportViolation", (_s, text: string) => {
    problems.push(`policy violation: ${text}`);
  });
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      const report = (window as unknown as Record<string, (t: string) => void>).__tallowmereReportViolation;
      report(`${e.violatedDirective} blocked ${e.blockedURI || "inline"} (${e.sourceFile}:${e.lineNumber})`);
    });
  });

  const page = await context.newPage();
  page.on("pageerror", (err) => problems.push(`uncaught: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") consoleErrors.push(msg.text());
  });
  if (options.clock) {
    await page.clock.install(typeof options.clock === "object" ? { time: options.clock.time } : undefined);
  }

  const onFixture = async () => {
    if (!page.url().startsWith(origin) || new URL(page.url()).pathname !== FIXTURE_PATH) {
      await page.goto(FIXTURE_PATH);
      await page.waitForFunction(() => window.__fixture !== undefined);
    }
  };

  const session: PageSession = {
    page,
    context,
    backend,
    origin,
    async gotoApp(path = "/") {
      await page.goto(path);
    },
    async mount(module, exportName, props = {}, mountOptions = {}) {
      await onFixture();
      await page.evaluate(([m, e, p, o]) => window.__fixture!.mount(m, e, p, o), [module, exportName, props, mountOptions] as const);
    },
    async update(props) {
      await page.evaluate((p) => window.__fixture!.update(p), props);
    },
    async calls(name) {
      return page.evaluate((n) => window.__fixture!.calls(n), name);
    },
    async setTheme(theme) {
      await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    },
    cssColour: (colour) =>
      page.evaluate((c) => {
        const probe = document.createElement("span");
        probe.style.color = c;
        document.body.append(probe);
        const computed = getComputedStyle(probe).color;
        probe.remove();
        return computed;
      }, colour),
    async snap(name, target) {
      const dir = process.env.TALLOWMERE_UI_SHOTS;
      if (!dir) return;
      const out = join(dir.startsWith("/") ? dir : join(UI_DIR, dir), `${name}.png`);
      mkdirSync(join(out, ".."), { recursive: true });
      if (target?.locator) await target.locator.screenshot({ path: out });
      else await page.screenshot({ path: out });
    },
    problems: () => [...problems],
    consoleErrors: () => [...consoleErrors],
    async close() {
      await context.close();
      const bad = problems.filter((p) => !options.allowProblems?.test(p));
      if (bad.length > 0) throw new Error(`The page had problems:\n${bad.join("\n")}`);
    },
  };
  return session;
}

/**
 * One session for a test file (`per: "file"`, the default: opened before
 * its first test, closed after its last) or a fresh one for each test
 * (`per: "test"`). Call at the top of a file or describe block; the result
 * stands for whichever session is current.
 */
export function usePage(options: OpenOptions & { per?: "file" | "test" } = {}): PageSession {
  let current: PageSession | null = null;
  const open = async () => {
    current = await openPage(options);
  };
  const close = async () => {
    const s = current;
    current = null;
    await s?.close();
  };
  if (options.per === "test") {
    beforeEach(open);
    afterEach(close);
  } else {
    beforeAll(open);
    afterAll(close);
  }
  return new Proxy({} as PageSession, {
    get(_target, key) {
      if (!current) throw new Error("No page session here: usePage's session exists only while tests run");
      return current[key as keyof PageSession];
    },
  });
}
