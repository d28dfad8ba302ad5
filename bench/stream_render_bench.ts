// What a streamed system-design answer costs the page: the answer is fed
// chunk by chunk into the stream pacer, which reveals it at its own pace
// (50 characters every 40 to 60 ms); at every step the streamed solution
// view reads the revealed text and draws the sections that changed.
//
// Measured in headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core) from a trace of the renderer's main thread while the
// stream runs: the time of all its tasks together (script, style, layout,
// paint), as wall time and as time on the CPU (what is left when other
// programs take the core away), and the longest single task with what it
// was. Goals: at most 1 s in all, no task over 50 ms. Beside it:
// - the reading alone over every revealed step, read again in full each
//   time and read on from the last step (what the view does);
// - the main thread with the finished answer on screen, for a few seconds
//   (the sections' breathing animation), and that rate over the stream's time.
//
// The answer is about 100 KB, put together from the shipped system-design
// demo answers (public/demo/system-design): the largest answer with the lists
// of the next ones appended until its JSON text reaches the size. The page is
// the browser tests' fixture page built as the app ships (production React),
// into a temporary folder.
//
// Run (from the repository root; needs the UI's packages, `npm ci` in ui/):
//
//   (cd ui && npx vite-node ../bench/stream_render_bench.ts -- [--kb 100] [--trace out.json] [--profile out.cpuprofile])
//
// --trace keeps the Chromium trace, --profile a CPU profile of the page
// (both open in Chromium's developer tools). The stream takes as long as the
// pacer does: about 110 s for 100 KB. On a busy machine wall times grow;
// the CPU times much less.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type {} from "../ui/src/solution/StreamingSolutionView.fixture";
import { UI_DIR } from "../ui/test/harness/build";
import { CHROMIUM, CHROMIUM_ARGS } from "../ui/test/harness/chromium";
import type {} from "../ui/test/harness/fixture-protocol";
import { startPageServer } from "../ui/test/harness/server";

const requireUi = createRequire(join(UI_DIR, "package.json"));
const { chromium } = requireUi("playwright-core") as typeof import("playwright-core");
const { build } = requireUi("vite") as typeof import("vite");

const FIXTURE = "solution/StreamingSolutionView.fixture";
const LONG_TASK_MS = 50;
const BUDGET_MS = 1000;
const IDLE_MS = 5000;

function option(name: string, fallback: string): string {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

/** A well-formed design answer of at least `bytes` characters, from the demo answers. */
function composeDesignAnswer(bytes: number): string {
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
  /** Time on the thread's CPU. */
  tdur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; data?: { url?: string } };
}

interface MainThread {
  totalMs: number;
  cpuMs: number;
  tasks: number;
  longestMs: number;
  longestCpuMs: number;
  /** Tasks over LONG_TASK_MS, counted by what they were. */
  long: Record<string, number>;
  /** Time by kind of work. */
  kinds: Record<string, number>;
}

// The trace's own event names, by kind of work.
const KINDS: Record<string, string> = {
  FunctionCall: "script",
  TimerFire: "script",
  EventDispatch: "script",
  UpdateLayoutTree: "style",
  Layout: "layout",
  PrePaint: "paint",
  Paint: "paint",
  Layerize: "paint",
};

// What a long task was, from the first telling event inside it.
function cause(inner: TraceEvent[]): string {
  for (const e of inner) {
    if (e.name === "v8.evaluateModule" || e.name === "v8.compileModule") return "loading a script chunk";
    if (/^(MinorGC|MajorGC)$/.test(e.name)) return "garbage collection";
    const url = e.args?.data?.url ?? "";
    if (e.name === "FunctionCall" && /DiagramView|mermaid|flowDiagram|dagre/.test(url)) return "drawing a diagram";
    if (e.name === "FunctionCall" && /StreamingSolutionView/.test(url)) return "a revealed step";
    if (e.name === "FunctionCall") return `script (${url.split("/").pop() || "?"})`;
    if (KINDS[e.name] && KINDS[e.name] !== "script") return "style, layout and paint";
  }
  return "other";
}

// The page's main thread between two user-timing marks.
function mainThread(events: TraceEvent[], from: string, to: string): MainThread {
  const mark = (n: string) => events.find((e) => e.name === n && (e.ph === "R" || e.ph === "I" || e.ph === "n"));
  const start = mark(from);
  const end = mark(to);
  if (!start || !end) throw new Error(`the trace lacks the marks ${from} and ${to}`);
  const thread = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" && e.pid === start.pid);
  if (!thread) throw new Error("the trace lacks the renderer's main thread");
  const on = events.filter((e) => e.ph === "X" && e.pid === thread.pid && e.tid === thread.tid && e.ts >= start.ts && e.ts <= end.ts);
  const tasks = on.filter((e) => e.name === "ThreadControllerImpl::RunTask");
  const out: MainThread = { totalMs: 0, cpuMs: 0, tasks: tasks.length, longestMs: 0, longestCpuMs: 0, long: {}, kinds: {} };
  for (const t of tasks) {
    const ms = (t.dur ?? 0) / 1000;
    out.totalMs += ms;
    out.cpuMs += (t.tdur ?? t.dur ?? 0) / 1000;
    out.longestMs = Math.max(out.longestMs, ms);
    out.longestCpuMs = Math.max(out.longestCpuMs, (t.tdur ?? t.dur ?? 0) / 1000);
    if (ms > LONG_TASK_MS) {
      const why = cause(on.filter((e) => e !== t && e.ts >= t.ts && e.ts < t.ts + (t.dur ?? 0)));
      out.long[why] = (out.long[why] ?? 0) + 1;
    }
  }
  for (const e of on) {
    const kind = KINDS[e.name];
    if (kind) out.kinds[kind] = (out.kinds[kind] ?? 0) + (e.dur ?? 0) / 1000;
  }
  return out;
}

const fmt = (ms: number) => `${ms.toFixed(0)} ms`;
const list = (r: Record<string, number>, unit = "") =>
  Object.entries(r)
    .sort((a, b) => b[1] - a[1])
    .map(([k, v]) => `${k} ${v.toFixed(0)}${unit}`)
    .join(", ") || "none";

async function main() {
  const answer = composeDesignAnswer(Number(option("kb", "100")) * 1024);
  const dir = mkdtempSync(join(tmpdir(), "stream-render-bench-"));
  process.env.NODE_ENV = "production";
  await build({
    configFile: join(UI_DIR, "vite.test.config.ts"),
    root: UI_DIR,
    mode: "production",
    logLevel: "error",
    build: { outDir: dir, emptyOutDir: true },
  });
  const server = await startPageServer(dir);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    const page = await (await browser.newContext({ viewport: { width: 800, height: 600 } })).newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(e.message));
    await page.goto(`${server.url}/test/fixture/`);
    await page.waitForFunction(() => window.__fixture !== undefined);
    await page.evaluate(
      ([module, text]) => window.__fixture!.mount(module, "StreamBench", { answer: text, mode: "system-design" }, { style: { height: "600px" } }),
      [FIXTURE, answer] as const,
    );

    const straight = await page.evaluate(() => window.__streamBench!.parseEverySteps(true));
    const onward = await page.evaluate(() => window.__streamBench!.parseEverySteps(false));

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
    if (option("trace", "")) writeFileSync(option("trace", ""), trace);
    const events = (JSON.parse(trace.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    const stream = mainThread(events, "stream-start", "stream-end");
    const idle = mainThread(events, "idle-start", "idle-end");
    const idlePerSecond = idle.cpuMs / (IDLE_MS / 1000);

    console.log(`Streamed design answer: ${(answer.length / 1024).toFixed(1)} KB, ${run.steps} revealed steps in ${(run.wallMs / 1000).toFixed(1)} s; ${run.sections} sections drawn`);
    console.log(`Reading the revealed text at every step:`);
    console.log(`  read again in full each time: ${fmt(straight.totalMs)} in all, longest step ${fmt(straight.longestMs)}`);
    console.log(`  read on from the last step (the view): ${fmt(onward.totalMs)} in all, longest step ${fmt(onward.longestMs)}`);
    console.log(`Main thread while streaming: ${fmt(stream.totalMs)}, on the CPU ${fmt(stream.cpuMs)}, in ${stream.tasks} tasks`);
    console.log(`  the view's updates (read, render, commit): ${fmt(run.updateMs)}, longest ${fmt(run.longestUpdateMs)}`);
    console.log(`  by kind: ${list(stream.kinds, " ms")}`);
    console.log(`  longest task: ${fmt(stream.longestMs)} (on the CPU ${fmt(stream.longestCpuMs)})`);
    console.log(`  tasks over ${LONG_TASK_MS} ms: ${list(stream.long)}`);
    console.log(`Finished answer on screen: ${fmt(idlePerSecond)} a second on the CPU (${list(idle.kinds, " ms")}), ${fmt((idlePerSecond * run.wallMs) / 1000)} over the stream's time`);
    const met = stream.cpuMs <= BUDGET_MS && stream.longestMs <= LONG_TASK_MS;
    console.log(`Goals (at most ${BUDGET_MS} ms in all, no task over ${LONG_TASK_MS} ms): ${met ? "met" : "missed"}`);
    if (problems.length) console.log(`Page errors:\n${problems.join("\n")}`);
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
