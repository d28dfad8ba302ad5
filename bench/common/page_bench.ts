// What the page benchmarks share: their options, the UI's packages (the
// browser driver, the bundler) and the Chromium trace's events.
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { join } from "node:path";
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
