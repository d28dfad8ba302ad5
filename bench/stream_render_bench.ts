// What a streamed system-design answer costs the page: the whole App (headers,
// action bar, status line, drawers mounted), signed in against the browser
// tests' fake back end, solves a full-screen capture; the answer comes as
// chunk events, which the App's stream pacer reveals at its own pace (50
// characters every 40 to 60 ms); at every step the streamed solution view
// reads the revealed text and draws the sections that changed.
//
// Measured in headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core) from a trace of the renderer's main thread while the
// stream runs: the time of all its tasks together (script, style, layout,
// paint), as wall time and as time on the CPU (what is left when other
// programs take the core away), and the longest single task with what it
// was. Of that total, the view's own work is what is left after
//   - the delivery of the chunk events (the tasks of the bench's feed, with
//     the bridge and the pacer's buffering inside them), and
//   - what the App does around the view: the page waiting for the answer
//     (its spinner, the App's timers), measured for a few seconds before the
//     first chunk, at that rate over the stream's time.
// Beside it, the streamed view at rest: the page for a few seconds after the
// last step, the answer complete but not yet taken over by the panel (the
// sections' streaming looks, the "Generating..." badge).
// Goals for the view's own work: at most 1 s in all; no task over 50 ms.
// Beside it:
// - the reading alone over every revealed step, read again in full each
//   time and read on from the last step (what the view does), in the
//   fixture page;
// - the main thread with the finished answer on screen, for a few seconds.
//
// The feed keeps a few KB ahead of what the status line says is revealed:
// the pacer always has text to reveal but never a backlog it would catch up
// on with larger steps.
//
// The answer is about 100 KB, put together from the shipped system-design
// demo answers (public/demo/system-design): the largest answer with the lists
// of the next ones appended until its JSON text reaches the size. The page is
// the browser tests' build (the app's page and the fixture page, production
// React) of this tree, into a temporary folder; `--versus DIR` runs a second
// such build (e.g. one of an earlier commit: `npx vite build --config
// vite.test.config.ts --outDir DIR` in its ui/) in turns with it, and
// `--build DIR` takes such a build in place of this tree's.
//
// Run (from the repository root; needs the UI's packages, `npm ci` in ui/):
//
//   (cd ui && npx vite-node ../bench/stream_render_bench.ts -- [--kb 100] [--rounds 1] [--versus DIR]
//       [--build DIR] [--theme Paper] [--shots DIR] [--trace out.json] [--profile out.cpuprofile]
//       [--no-minify] [--verbose])
//
// --trace keeps the Chromium trace of the last run and --profile a CPU
// profile of its stream (both open in Chromium's developer tools;
// --no-minify keeps the names in this tree's build); --verbose prints the
// page's console; --shots saves the streamed view at its end (top and
// bottom) and the finished panel (top and bottom) of each build; --theme is
// the App theme of design answers (default Paper, the App's own default).
// The stream takes as long as the pacer does: about two minutes for 100 KB.
// On a busy machine wall times grow; the CPU times much less.
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import type {} from "../ui/src/solution/StreamingSolutionView.fixture";
import { BACKEND_EVENT } from "../ui/src/shell/bridge";
import { problem, CAPTURE } from "../ui/test/flows";
import { scriptAppStart, storedSettings } from "../ui/test/harness/app";
import { FakeBackend } from "../ui/test/harness/backend";
import { UI_DIR } from "../ui/test/harness/build";
import { CHROMIUM, CHROMIUM_ARGS } from "../ui/test/harness/chromium";
import type {} from "../ui/test/harness/fixture-protocol";
import { startPageServer, type PageServer } from "../ui/test/harness/server";
import { build, chromium, load, option, startProfile, type TraceEvent } from "./common/page_bench";


const FIXTURE = "solution/StreamingSolutionView.fixture";
const LONG_TASK_MS = 50;
const BUDGET_MS = 1000;
const IDLE_MS = 5000;
// How long the page is watched waiting for the answer (the App's background), and at rest after the last step.
const QUIET_MS = 3000;
const STILL_MS = 5000;
// After the last step: time for the diagrams to render.
const SETTLE_MS = 1500;
// The feed: pieces of this many characters, every FEED_MS, up to FEED_LEAD ahead of the reveal.
const FEED_CHARS = 100;
const FEED_MS = 20;
const FEED_LEAD = 4096;
// Before the stream, after the solve's request: the App fetches the solution views and warms them up.
const WARM_MS = 5000;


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


interface MainThread {
  /** From the first mark to the second. */
  spanMs: number;
  totalMs: number;
  cpuMs: number;
  tasks: number;
  /** The bench's own feed, in the figures above. */
  feed: { ms: number; cpuMs: number; tasks: number };
  longestMs: number;
  longestCpuMs: number;
  /** Tasks over LONG_TASK_MS, counted by what they were. */
  long: Record<string, number>;
  /** Each of them: its time and what it was. */
  longTasks: string[];
  /** Time by kind of work. */
  kinds: Record<string, number>;
  /**
   * The main thread's CPU from each revealed step to the next (its reading,
   * its drawing and the frame that shows it), the feed's tasks apart, in
   * the order of the steps.
   */
  steps: number[];
}

// The trace's own event names, by kind of work; time inside an event not
// named here (or in no event) goes to the kind of the event around it.
const KINDS: Record<string, string> = {
  FunctionCall: "script",
  TimerFire: "script",
  EventDispatch: "script",
  RunMicrotasks: "script",
  "v8.evaluateModule": "script",
  ParseHTML: "parsing HTML",
  UpdateLayoutTree: "style",
  Layout: "layout",
  HitTest: "hit testing",
  PrePaint: "paint",
  Paint: "paint",
  Layerize: "paint",
  MinorGC: "garbage collection",
  MajorGC: "garbage collection",
};

// What a long task was, from the first telling event inside it.
function cause(inner: TraceEvent[]): string {
  for (const e of inner) {
    if (e.name === "v8.evaluateModule" || e.name === "v8.compileModule") return "loading a script chunk";
    if (/^(MinorGC|MajorGC)$/.test(e.name)) return "garbage collection";
    const url = e.args?.data?.url ?? "";
    if (e.name === "FunctionCall" && /DiagramView|mermaid|flowDiagram|dagre/.test(url)) return "drawing a diagram";
    if (e.name === "FunctionCall" && /StreamingSolutionView|listen/.test(url)) return "a revealed step";
    if (e.name === "FunctionCall") return `script (${url.split("/").pop() || "?"})`;
    if (KINDS[e.name] && KINDS[e.name] !== "script") return "style, layout and paint";
  }
  return "other";
}

/** Each event's own time (less the events inside it), added to its kind. */
function addKinds(inner: TraceEvent[], task: TraceEvent, kinds: Record<string, number>) {
  const stack: { end: number; kind: string; child: number; dur: number }[] = [];
  const close = (until: number) => {
    while (stack.length && stack[stack.length - 1].end <= until) {
      const top = stack.pop()!;
      kinds[top.kind] = (kinds[top.kind] ?? 0) + (top.dur - top.child) / 1000;
      if (stack.length) stack[stack.length - 1].child += top.dur;
    }
  };
  for (const e of [task, ...inner]) {
    close(e.ts);
    const dur = e.dur ?? 0;
    const kind = KINDS[e.name] ?? stack[stack.length - 1]?.kind ?? "other";
    stack.push({ end: e.ts + dur, kind, child: 0, dur });
  }
  close(Infinity);
}

/** A task of the bench's own feed: a timer of the script it handed the page. */
const isFeed = (inner: TraceEvent[]) => {
  const call = inner.find((e) => e.name === "FunctionCall");
  return inner[0]?.name === "TimerFire" && call !== undefined && (call.args?.data?.url ?? "") === "";
};

// The page's main thread between two user-timing marks; the feed's tasks apart.
function mainThread(events: TraceEvent[], from: string, to: string): MainThread {
  const mark = (n: string) => events.find((e) => e.name === n && (e.ph === "R" || e.ph === "I" || e.ph === "n"));
  const start = mark(from);
  const end = mark(to);
  if (!start || !end) throw new Error(`the trace lacks the marks ${from} and ${to}`);
  const thread = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" && e.pid === start.pid);
  if (!thread) throw new Error("the trace lacks the renderer's main thread");
  const on = events
    .filter((e) => e.ph === "X" && e.pid === thread.pid && e.tid === thread.tid && e.ts >= start.ts && e.ts <= end.ts)
    .sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const out: MainThread = {
    spanMs: (end.ts - start.ts) / 1000,
    totalMs: 0,
    cpuMs: 0,
    tasks: 0,
    feed: { ms: 0, cpuMs: 0, tasks: 0 },
    longestMs: 0,
    longestCpuMs: 0,
    long: {},
    longTasks: [],
    kinds: {},
    steps: [],
  };
  for (let i = 0; i < on.length; i++) {
    const t = on[i];
    if (t.name !== "ThreadControllerImpl::RunTask") continue;
    const taskEnd = t.ts + (t.dur ?? 0);
    let j = i + 1;
    while (j < on.length && on[j].ts < taskEnd) j++;
    const inner = on.slice(i + 1, j);
    const ms = (t.dur ?? 0) / 1000;
    const cpuMs = (t.tdur ?? t.dur ?? 0) / 1000;
    out.totalMs += ms;
    out.cpuMs += cpuMs;
    out.tasks++;
    if (isFeed(inner)) {
      out.feed.ms += ms;
      out.feed.cpuMs += cpuMs;
      out.feed.tasks++;
      continue;
    }
    addKinds(inner, t, out.kinds);
    // A task that runs the pacer's step opens the next step's window.
    if (inner[0]?.name === "TimerFire" && inner.some((e) => e.name === "FunctionCall" && /listen/.test(e.args?.data?.url ?? ""))) out.steps.push(0);
    if (out.steps.length > 0) out.steps[out.steps.length - 1] += cpuMs;
    out.longestMs = Math.max(out.longestMs, ms);
    out.longestCpuMs = Math.max(out.longestCpuMs, cpuMs);
    if (ms > LONG_TASK_MS) {
      const why = cause(inner);
      out.long[why] = (out.long[why] ?? 0) + 1;
      out.longTasks.push(`${ms.toFixed(0)} ms ${why}`);
    }
  }
  return out;
}

const fmt = (ms: number) => `${ms.toFixed(0)} ms`;
const list = (r: Record<string, number>, unit = "") =>
  Object.entries(r)
    .sort((a, b) => b[1] - a[1])
    .map(([k, v]) => `${k} ${v.toFixed(0)}${unit}`)
    .join(", ") || "none";

interface Build {
  name: string;
  server: PageServer;
}

interface StreamRun {
  /** From the first chunk to the last step. */
  streamMs: number;
  deliveries: number;
  stream: MainThread;
  quiet: MainThread;
  still: MainThread;
  idle: MainThread;
  sections: number;
  load: string;
}

const SOLVE = (page: Page) => page.getByRole("group", { name: "Solve" }).getByRole("button", { name: /^Fullscreen/ });

/**
 * Feeds `pieces` (payloads of `chars` characters of text) as chunk events, each tick as many as keep the feed
 * FEED_LEAD ahead of the revealed size the status line shows; resolves
 * once the last step is shown and the diagrams had time to render.
 */
function feed([pieces, chars, event, lead, tick, settle, total]: [string[], number, string, number, number, number, number]) {
  return new Promise<{ deliveries: number; streamMs: number }>((resolve) => {
    const progress = document.getElementsByClassName("status-line__progress");
    const revealed = () => Number(/(\d+)KB/.exec(progress[0]?.textContent ?? "")?.[1] ?? 0) * 1024;
    const lastKb = Math.round(total / 1024);
    let next = 0;
    let sent = 0;
    let deliveries = 0;
    let ticks = 0;
    performance.mark("stream-start");
    const started = performance.now();
    const timer = setInterval(() => {
      const shown = revealed();
      while (next < pieces.length && sent < shown + lead) {
        const payload = pieces[next++];
        window.dispatchEvent(new CustomEvent(event, { detail: { event: "generate:chunk", payload } }));
        sent += Math.min(chars, total - sent);
        deliveries++;
      }
      if (++ticks % 250 === 0) console.log(`feed: sent ${sent} of ${total}, shown ${shown}`);
      if (next < pieces.length || shown < lastKb * 1024) return;
      clearInterval(timer);
      // The last KB shown: what is left of it takes at most a dozen steps.
      setTimeout(() => {
        const streamMs = performance.now() - started;
        setTimeout(() => {
          performance.mark("stream-end");
          resolve({ deliveries, streamMs });
        }, settle);
      }, 1000);
    }, tick);
  });
}

function pause(page: Page, from: string, to: string, ms: number): Promise<void> {
  return page.evaluate(
    ([a, b, wait]) =>
      new Promise<void>((resolve) => {
        performance.mark(a);
        setTimeout(() => {
          performance.mark(b);
          resolve();
        }, wait);
      }),
    [from, to, ms] as const,
  );
}

async function shot(page: Page, dir: string, name: string) {
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}-top.png`) });
  await page.evaluate(() => {
    for (const e of document.querySelectorAll("main *")) if (e.scrollHeight > e.clientHeight + 4) e.scrollTop = e.scrollHeight;
  });
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(dir, `${name}-bottom.png`) });
  await page.evaluate(() => {
    for (const e of document.querySelectorAll("main *")) if (e.scrollTop > 0) e.scrollTop = 0;
  });
}

/** One solve of `answer` in the whole App of `build`, traced. */
async function streamInApp(browser: Browser, build: Build, answer: string, theme: string, tracePath: string, shots: string): Promise<StreamRun> {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 }, colorScheme: "dark", baseURL: build.server.url });
  try {
    const backend = new FakeBackend();
    await backend.attach(context);
    const settings = storedSettings();
    settings.ui.mode = "system-design";
    settings.ui.designTheme = theme;
    scriptAppStart(backend, { settings });
    backend
      .reply("send_problem_event", null)
      .reply("capture_fullscreen", CAPTURE)
      .reply("extract_problem", problem("Design a URL Shortener"));
    const generation = backend.hold("generate_solution");
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(e.message));
    if (process.argv.includes("--verbose")) {
      page.on("console", (m) => console.log(`page: ${m.text()}`));
      page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
    }
    await page.goto("/");
    await SOLVE(page).click();
    await generation.called;
    await page.waitForTimeout(WARM_MS);

    const pieces: string[] = [];
    for (let i = 0; i < answer.length; i += FEED_CHARS) pieces.push(JSON.stringify({ content: answer.slice(i, i + FEED_CHARS) }));
    const stopProfile = await startProfile(context, page, 200);
    await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing", "devtools.timeline", "v8.execute"] });
    await pause(page, "quiet-start", "quiet-end", QUIET_MS);
    const fed = await page.evaluate(feed, [pieces, FEED_CHARS, BACKEND_EVENT, FEED_LEAD, FEED_MS, SETTLE_MS, answer.length] as [
      string[],
      number,
      string,
      number,
      number,
      number,
      number,
    ]);
    const runLoad = load();
    if (stopProfile) await stopProfile();
    await pause(page, "still-start", "still-end", STILL_MS);
    const sections = await page.locator("section[data-section]").count();
    if (shots) await shot(page, join(shots, build.name), "streamed");
    generation.resolve(JSON.parse(answer));
    await page.getByText("Solution Ready").waitFor();
    await pause(page, "idle-start", "idle-end", IDLE_MS);
    const trace = await browser.stopTracing();
    if (shots) await shot(page, join(shots, build.name), "finished");
    if (tracePath) writeFileSync(tracePath, trace);
    if (problems.length) console.log(`Page errors (${build.name}):\n${problems.join("\n")}`);
    const events = (JSON.parse(trace.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    const stream = mainThread(events, "stream-start", "stream-end");
    return {
      streamMs: fed.streamMs,
      deliveries: fed.deliveries,
      stream,
      quiet: mainThread(events, "quiet-start", "quiet-end"),
      still: mainThread(events, "still-start", "still-end"),
      idle: mainThread(events, "idle-start", "idle-end"),
      sections,
      load: runLoad,
    };
  } finally {
    await context.close();
  }
}

/** The view's own work of a run: the stream's main thread less the delivery and the background. */
function ownWork(r: StreamRun) {
  const streamS = r.stream.spanMs / 1000;
  const backgroundMs = (r.quiet.totalMs / (QUIET_MS / 1000)) * streamS;
  const backgroundCpuMs = (r.quiet.cpuMs / (QUIET_MS / 1000)) * streamS;
  return {
    ms: r.stream.totalMs - r.stream.feed.ms - backgroundMs,
    cpuMs: r.stream.cpuMs - r.stream.feed.cpuMs - backgroundCpuMs,
    backgroundMs,
    backgroundCpuMs,
  };
}

function report(build: string, r: StreamRun) {
  const own = ownWork(r);
  const idlePerSecond = r.idle.cpuMs / (IDLE_MS / 1000);
  console.log(`${build} (load ${r.load}): streamed in ${(r.streamMs / 1000).toFixed(1)} s, ${r.sections} sections drawn`);
  console.log(`  main thread while streaming: ${fmt(r.stream.totalMs)}, on the CPU ${fmt(r.stream.cpuMs)}, in ${r.stream.tasks} tasks`);
  console.log(`    by kind: ${list(r.stream.kinds, " ms")}`);
  console.log(`    longest task: ${fmt(r.stream.longestMs)} (on the CPU ${fmt(r.stream.longestCpuMs)}); over ${LONG_TASK_MS} ms: ${r.stream.longTasks.join(", ") || "none"}`);
  console.log(`  delivery of ${r.deliveries} chunk events (the feed's ${r.stream.feed.tasks} tasks): ${fmt(r.stream.feed.ms)}, on the CPU ${fmt(r.stream.feed.cpuMs)}`);
  console.log(
    `  the App around the view (waiting for the answer): ${fmt(r.quiet.cpuMs / (QUIET_MS / 1000))} a second on the CPU (${list(r.quiet.kinds, " ms")}), ${fmt(own.backgroundCpuMs)} over the stream`,
  );
  console.log(`  the view's own work: ${fmt(own.ms)}, on the CPU ${fmt(own.cpuMs)}`);
  // Does a step cost more as the answer grows? The first and the last tenth of the steps.
  const steps = r.stream.steps;
  const tenth = Math.max(1, Math.floor(steps.length / 10));
  const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] ?? 0;
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
  const [early, late] = [steps.slice(0, tenth), steps.slice(-tenth)];
  console.log(
    `  a step (its reading, drawing and frame) on the CPU, ${steps.length} steps: the first tenth median ${median(early).toFixed(2)} ms (mean ${mean(early).toFixed(2)}), the last tenth median ${median(late).toFixed(2)} ms (mean ${mean(late).toFixed(2)})`,
  );
  console.log(`  the streamed view at rest after the last step: ${fmt(r.still.cpuMs / (STILL_MS / 1000))} a second on the CPU (${list(r.still.kinds, " ms")})`);
  console.log(`  finished answer on screen: ${fmt(idlePerSecond)} a second on the CPU (${list(r.idle.kinds, " ms")})`);
  const met = own.cpuMs <= BUDGET_MS && r.stream.longestMs <= LONG_TASK_MS;
  console.log(`  goals (the view's own work at most ${BUDGET_MS} ms, no task over ${LONG_TASK_MS} ms): ${met ? "met" : "missed"}`);
}

async function buildInto(dir: string) {
  process.env.NODE_ENV = "production";
  await build({
    configFile: join(UI_DIR, "vite.test.config.ts"),
    root: UI_DIR,
    mode: "production",
    logLevel: "error",
    build: { outDir: dir, emptyOutDir: true, minify: process.argv.includes("--no-minify") ? false : undefined },
  });
}

async function main() {
  const answer = composeDesignAnswer(Number(option("kb", "100")) * 1024);
  const rounds = Number(option("rounds", "1"));
  const versus = option("versus", "");
  const theme = option("theme", "Paper");
  const shots = option("shots", "");
  const prebuilt = option("build", "");
  const dir = prebuilt || mkdtempSync(join(tmpdir(), "stream-render-bench-"));
  if (!prebuilt) await buildInto(dir);
  const builds: Build[] = [{ name: prebuilt || "this tree", server: await startPageServer(dir) }];
  if (versus) builds.push({ name: `versus ${versus}`, server: await startPageServer(versus) });
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    // The peer: the reading alone, in the fixture page of this tree.
    const page = await (await browser.newContext({ viewport: { width: 800, height: 600 }, baseURL: builds[0].server.url })).newPage();
    await page.goto("/test/fixture/");
    await page.waitForFunction(() => window.__fixture !== undefined);
    await page.evaluate(([module, text]) => window.__fixture!.mount(module, "StreamBench", { answer: text, mode: "system-design" }), [FIXTURE, answer] as const);
    const straight = await page.evaluate(() => window.__streamBench!.parseEverySteps(true));
    const onward = await page.evaluate(() => window.__streamBench!.parseEverySteps(false));
    await page.context().close();

    console.log(`Streamed design answer: ${(answer.length / 1024).toFixed(1)} KB; theme ${theme}`);
    console.log(`Reading the revealed text at every step of ${straight.steps} (load ${load()}):`);
    console.log(`  read again in full each time: ${fmt(straight.totalMs)} in all, longest step ${fmt(straight.longestMs)}`);
    console.log(`  read on from the last step (the view): ${fmt(onward.totalMs)} in all, longest step ${fmt(onward.longestMs)}`);
    for (let round = 0; round < rounds; round++) {
      // Both builds in turns, so a change in the machine's load hits both.
      for (const b of round % 2 === 0 ? builds : [...builds].reverse()) {
        const run = await streamInApp(browser, b, answer, theme, option("trace", ""), round === 0 ? shots : "");
        report(`Round ${round + 1}, ${b.name}`, run);
      }
    }
  } finally {
    await browser.close();
    for (const b of builds) await b.server.close();
    if (!prebuilt) rmSync(dir, { recursive: true, force: true });
  }
}

await main();
