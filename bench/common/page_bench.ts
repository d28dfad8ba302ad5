// What the page benchmarks share: their options, the UI's packages (the
// browser driver, the bundler) and the Chromium trace's events.
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { UI_DIR } from "../../ui/test/harness/build";

const requireUi = createRequire(join(UI_DIR, "package.json"));
export const { chromium } = requireUi("playwright-core") as typeof import("playwright-core");
export const { build } = requireUi("vite") as typeof import("vite");

/** The value after `--name` on the command line, or `fallback`. */
export function option(name: string, fallback: string): string {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

/** The machine's load averages, as /proc/loadavg gives them. */
export const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

export interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  /** Time on the thread's CPU. */
  tdur?: number;
  pid: number;
  tid: number;
  args?: {
    name?: string;
    data?: { url?: string; functionName?: string };
    beginData?: { dirtyObjects?: number; totalObjects?: number };
    elementCount?: number;
  };
}

/**
 * With `--profile FILE`, starts the page's CPU profiler (sampling every
 * `intervalUs`); the returned function stops it, writes the profile to FILE
 * and answers it. Without the option, null.
 */
export async function startProfile(context: BrowserContext, page: Page, intervalUs: number): Promise<(() => Promise<unknown>) | null> {
  const file = option("profile", "");
  if (!file) return null;
  const cdp = await context.newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: intervalUs });
  await cdp.send("Profiler.start");
  return async () => {
    const { profile } = await cdp.send("Profiler.stop");
    writeFileSync(file, JSON.stringify(profile));
    return profile;
  };
}
