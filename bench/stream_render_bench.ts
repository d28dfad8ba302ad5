// What a streamed system-design answer costs the page: the answer is fed
// chunk by chunk into the stream pacer, which reveals it at its own pace
// (50 characters every 40 to 60 ms); at every step the streamed solution
// view reads the revealed text again and draws the sections that changed.
//
// Measured in headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core) from a trace of the renderer's main thread while the
// stream runs: the time of all its tasks together (script, style, layout,
// paint) and the longest single task. Goals: at most 1 s in all, no task
// over 50 ms. Also the time of the reading alone over every revealed step.
//
// The answer is about 100 KB, put together from the shipped system-design
// demo answers (public/demo/system-design): one answer's texts with the
// lists of the next ones appended until the JSON text reaches the size.
//
// Run (from the repository root; needs the UI's packages, `npm ci` in ui/):
//
//   (cd ui && npx vite-node ../bench/stream_render_bench.ts -- [--kb 100] [--trace out.json] [--profile out.cpuprofile])
//
// --trace keeps the Chromium trace, --profile a CPU profile of the page (both
// open in Chromium's developer tools).
//
// The stream takes as long as the pacer does (about 100 s for 100 KB).
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { UI_DIR } from "../ui/test/harness/build";
import { CHROMIUM, CHROMIUM_ARGS } from "../ui/test/harness/chromium";
import type {} from "../ui/test/harness/fixture-protocol";
import type {} from "../ui/src/solution/StreamingSolutionView.fixture";
import { startPageServer } from "../ui/test/harness/server";

type Playwright = typeof import("playwright-core");
const requireUi = createRequire(join(UI_DIR, "package.json"));
const { chromium } = requireUi("playwright-core") as Playwright;
const { build } = requireUi("vite") as typeof import("vite");

const FIXTURE = "solution/StreamingSolutionView.fixture";
const LONG_TASK_MS = 50;
const BUDGET_MS = 1000;
const IDLE_MS = 5000;

function option(name: string, fallback: string): string {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

/** A well-formed design answer of at least `bytes` bytes, from the demo answers. */
export function composeDesignAnswer(bytes: number): string {
  const dir = join(UI_DIR, "../public/demo/system-design");
  const demos = readdirSync(dir)
    .filter((f) => f.endsWith(".json") && f !== "manifest.json")
    .sort()
    .map((f) => JSON.parse(readFileSync(join(dir, f), "utf8")) as Record<string, unknown>);
  demos.sort((a, b) => JSON.stringify(b).length - JSON.stringify(a).length);
  const answer: Record<string, unknown> = structuredClone(demos[0]);
  const text = () => JSON.stringify(answer, null, 2);
  for (const demo of demos.slice(1)) {
    if (text().length >= bytes) break;
    for (const [key, value] of Object.entries(demo)) {
      if (Array.isArray(value)) answer[key] = [...(answer[key] as unknown[]), ...value];
    }
  }
  return text();
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  /** Time on the thread's CPU: what the task cost, without the time other programs took the core. */
  tdur?: number;
  pid: number;
  tid: number;
  args?: { name?: string };
}

interface TaskFigures {
  totalMs: number;
  cpuMs: number;
  longestMs: number;
  longestCpuMs: number;
  over50: number;
  tasks: number;
}

// Top-level tasks of the page's renderer main thread between two user-timing marks.
function mainThreadTasks(events: TraceEvent[], from: string, to: string): TaskFigures {
  const mark = (n: string) => events.find((e) => e.name === n && (e.ph === "R" || e.ph === "I" || e.ph === "n"));
  const start = mark(from);
  const end = mark(to);
  if (!start || !end) throw new Error(`trace lacks the marks ${from}/${to}`);
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" && e.pid === start.pid);
  if (!main) throw new Error("trace lacks the renderer main thread");
  const tasks = events.filter(
    (e) =>
      e.ph === "X" &&
      e.pid === main.pid &&
      e.tid === main.tid &&
      (e.name === "ThreadControllerImpl::RunTask" || e.name === "RunTask") &&
      e.ts >= start.ts &&
      e.ts <= end.ts,
  );
  const ms = tasks.map((t) => (t.dur ?? 0) / 1000);
  const cpu = tasks.map((t) => (t.tdur ?? t.dur ?? 0) / 1000);
  return {
    totalMs: ms.reduce((a, b) => a + b, 0),
    cpuMs: cpu.reduce((a, b) => a + b, 0),
    longestMs: Math.max(0, ...ms),
    longestCpuMs: Math.max(0, ...cpu),
    over50: ms.filter((d) => d > LONG_TASK_MS).length,
    tasks: ms.length,
  };
}

// Where the main thread's time went, by the trace's own event names.
const KINDS: Record<string, string> = {
  FunctionCall: "script",
  TimerFire: "script",
  EvaluateScript: "script",
  "v8.callFunction": "script",
  UpdateLayoutTree: "style",
  Layout: "layout",
  PrePaint: "paint",
  Paint: "paint",
  Layerize: "paint",
  "Animation Frame Fired": "script",
};

function kinds(events: TraceEvent[], from: string, to: string): string {
  const mark = (n: string) => events.find((e) => e.name === n && (e.ph === "R" || e.ph === "I" || e.ph === "n"))!;
  const [start, end] = [mark(from), mark(to)];
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" && e.pid === start.pid)!;
  const sums: Record<string, number> = {};
  for (const e of events) {
    if (e.ph !== "X" || e.pid !== main.pid || e.tid !== main.tid || e.ts < start.ts || e.ts > end.ts) continue;
    const kind = KINDS[e.name];
    if (kind) sums[kind] = (sums[kind] ?? 0) + (e.dur ?? 0) / 1000;
  }
  return Object.entries(sums)
    .map(([k, v]) => `${k} ${v.toFixed(0)} ms`)
    .join(", ");
}

const fmt = (ms: number) => `${ms.toFixed(1)} ms`;

async function main() {
  const kb = Number(option("kb", "100"));
  const answer = composeDesignAnswer(kb * 1024);
  // The fixture page of the browser tests, built as the app ships (production
  // React), into a folder of its own.
  const dir = mkdtempSync(join(tmpdir(), "stream-render-bench-"));
  process.env.NODE_ENV = "production";
  await build({ configFile: join(UI_DIR, "vite.test.config.ts"), root: UI_DIR, mode: "production", logLevel: "error", build: { outDir: dir, emptyOutDir: true } });
  const server = await startPageServer(dir);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    const page = await (await browser.newContext({ viewport: { width: 800, height: 600 } })).newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(e.message));
    await page.goto(`${server.url}/test/fixture/`);
    await page.waitForFunction(() => window.__fixture !== undefined);
    await page.evaluate(
      ([module, a]) => window.__fixture!.mount(module, "StreamBench", { answer: a, mode: "system-design" }, { style: { height: "600px" } }),
      [FIXTURE, answer] as const,
    );

    // The reading alone, at every step the pacer would reveal.
    const straight = await page.evaluate(() => window.__streamBench!.parseEverySteps(true));
    const parse = await page.evaluate(() => window.__streamBench!.parseEverySteps(false));

    const profileOut = option("profile", "");
    const cdp = profileOut ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing", "devtools.timeline"] });
    const run = await page.evaluate(() => window.__streamBench!.run());
    await page.evaluate((ms) => window.__streamBench!.idle(ms), IDLE_MS);
    const trace = await browser.stopTracing();
    if (cdp) writeFileSync(profileOut, JSON.stringify((await cdp.send("Profiler.stop")).profile));
    const traceOut = option("trace", "");
    if (traceOut) writeFileSync(traceOut, trace);
    const events = (JSON.parse(trace.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    const stream = mainThreadTasks(events, "stream-start", "stream-end");
    const idle = mainThreadTasks(events, "idle-start", "idle-end");
    const idlePerSecond = idle.totalMs / (IDLE_MS / 1000);

    console.log(`Streamed design answer: ${(answer.length / 1024).toFixed(1)} KB, ${run.steps} revealed steps in ${(run.wallMs / 1000).toFixed(1)} s`);
    console.log(`  sections drawn at the end: ${run.sections}`);
    console.log(`Reading the revealed text at every step (${parse.steps} steps):`);
    console.log(`  read again in full each time: ${fmt(straight.totalMs)} in all, longest step ${fmt(straight.longestMs)}`);
    console.log(`  read on from the last step (what the view does): ${fmt(parse.totalMs)} in all, longest step ${fmt(parse.longestMs)}`);
    console.log(`Main thread while streaming: ${fmt(stream.totalMs)} (on the CPU ${fmt(stream.cpuMs)}) in ${stream.tasks} tasks`);
    console.log(`  of it in the view's updates (read + render + commit): ${fmt(run.updateMs)}, longest ${fmt(run.longestUpdateMs)}`);
    console.log(`  longest task: ${fmt(stream.longestMs)} (on the CPU ${fmt(stream.longestCpuMs)}); tasks over ${LONG_TASK_MS} ms: ${stream.over50}`);
    console.log(`  by kind: ${kinds(events, "stream-start", "stream-end")}`);
    console.log(`Main thread with the finished answer on screen: ${fmt(idlePerSecond)} a second, ${fmt((idlePerSecond * run.wallMs) / 1000)} over the stream's time (${kinds(events, "idle-start", "idle-end")})`);
    const ok = stream.totalMs <= BUDGET_MS && stream.longestMs <= LONG_TASK_MS;
    console.log(`Goals (<= ${BUDGET_MS} ms in all, no task over ${LONG_TASK_MS} ms): ${ok ? "met" : "MISSED"}`);
    if (problems.length) console.log(`Page errors:\n${problems.join("\n")}`);
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
