// Large answers in the whole App, in headless Chromium against the browser
// tests' fake back end: the answer arrives all at once (as chunk events in
// one go, then the command's reply), as a provider that sends the whole body
// in one write would deliver it. Per answer:
//   - the time from its arrival to everything shown ("Solution Ready" and
//     the answer's last line or item on the page, or the note that the rest
//     was cut);
//   - the page's answer time to a one-line call every 100 ms (median, p99,
//     longest);
//   - the longest main-thread task (the engine's long-task entries);
//   - with --reset MS: the reset button pressed MS after the arrival, and
//     the time until the answer is gone; then the main thread's busy time
//     in the next 3 s.
//
//   (cd ui && npx vite-node ../bench/large_answer_page.ts -- [--case list60,code150,list1m,string12m]
//       [--reset 2000] [--limit S] [--build DIR] [--versus DIR] [--rounds 1] [--trace] [--profile FILE])
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { BACKEND_EVENT } from "../ui/src/shell/bridge";
import { problem, CAPTURE } from "../ui/test/flows";
import { scriptAppStart, storedSettings } from "../ui/test/harness/app";
import { FakeBackend } from "../ui/test/harness/backend";
import { UI_DIR } from "../ui/test/harness/build";
import { CHROMIUM, CHROMIUM_ARGS } from "../ui/test/harness/chromium";
import { startPageServer, type PageServer } from "../ui/test/harness/server";
import { build, chromium, load, option, startProfile, type TraceEvent } from "./common/page_bench";



interface Case {
  name: string;
  answer: Record<string, unknown>;
  /** A text on the page once the end of the answer is drawn. */
  last: string;
}

const COMPLEXITY = { time: "O(n)", time_explanation: "One pass.", space: "O(n)", space_explanation: "The map." };

function listAnswer(name: string, bytes: number): Case {
  const items = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix} ${i}: check the **input** and \`edge\` value`);
  const per = Math.round(bytes / 2 / 50);
  return {
    name,
    answer: { type: "coding", code: "def f():\n    return 1", complexity: COMPLEXITY, explanation: items("Step", per), edge_cases: items("Case", per), assumptions: ["The last assumption"] },
    last: "The last assumption",
  };
}

function codeAnswer(name: string, lines: number): Case {
  // About seven characters a line, as a long generated module has them.
  const body = Array.from({ length: lines }, (_, i) => (i % 10 === 0 ? `def f${i % 1000}():` : i % 10 === 9 ? `  return x` : `  x=${i % 97}`)).join("\n");
  return { name, answer: { type: "coding", code: body, complexity: COMPLEXITY, explanation: ["Short."], edge_cases: ["None"], assumptions: ["The last assumption"] }, last: "The last assumption" };
}

function stringAnswer(name: string, bytes: number): Case {
  const para = "This paragraph explains one more step of the answer in plain words, with **bold** and `code` in it. ";
  const paragraphs: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const p = `${i}. ${para.repeat(8)}`;
    paragraphs.push(p);
    size += p.length + 2;
  }
  return {
    name,
    answer: { type: "coding", code: "def f():\n    return 1", complexity: COMPLEXITY, explanation: paragraphs.join("\n\n"), edge_cases: ["None"], assumptions: ["The last assumption"] },
    last: "The last assumption",
  };
}

const CASES: Record<string, () => Case> = {
  list60: () => listAnswer("list60", 60 * 1024),
  code150: () => codeAnswer("code150", 20_000),
  code40: () => codeAnswer("code40", 5_000),
  list1m: () => listAnswer("list1m", 1024 * 1024),
  string12m: () => stringAnswer("string12m", 12 * 1024 * 1024),
};

const SOLVE = (page: Page) => page.getByRole("group", { name: "Solve" }).getByRole("button", { name: /^Fullscreen/ });

function quantiles(v: number[]) {
  const s = [...v].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? 0;
  return { median: q(0.5), p99: q(0.99), max: s[s.length - 1] ?? 0, n: s.length };
}

async function run(browser: Browser, server: PageServer, c: Case, resetMs: number) {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 }, colorScheme: "dark", baseURL: server.url });
  try {
    const backend = new FakeBackend();
    await backend.attach(context);
    scriptAppStart(backend, { settings: storedSettings() });
    backend.reply("send_problem_event", null).reply("capture_fullscreen", CAPTURE).reply("extract_problem", problem());
    const generation = backend.hold("generate_solution");
    const page = await context.newPage();
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto("/");
    await SOLVE(page).click();
    await generation.called;
    await page.waitForTimeout(3000);
    await page.evaluate(() => {
      const w = window as unknown as { __long: number[] };
      w.__long = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__long.push(e.duration);
      }).observe({ type: "longtask", buffered: false });
    });
    const text = JSON.stringify(c.answer, null, 2);
    const pieces: string[] = [];
    for (let i = 0; i < text.length; i += 16384) pieces.push(JSON.stringify({ content: text.slice(i, i + 16384) }));
    // The probe: a one-line call every 100 ms, its answer time.
    const answers: number[] = [];
    let probing = true;
    const probe = (async () => {
      while (probing) {
        const t0 = performance.now();
        await page.evaluate(() => 1);
        answers.push(performance.now() - t0);
        const left = 100 - (performance.now() - t0);
        if (left > 0) await new Promise((r) => setTimeout(r, left));
      }
    })();
    const stopProfile = await startProfile(context, page, 500);
    const tracing = process.argv.includes("--trace");
    if (tracing) await browser.startTracing(page, { categories: ["toplevel", "devtools.timeline", "v8.execute", "disabled-by-default-devtools.timeline"] });
    const t0 = performance.now();
    // Each chunk event in a task of its own, as the shell delivers them;
    // handed over in batches (one evaluate of 12 MB would be one long task).
    for (let i = 0; i < pieces.length; i += 16) {
      await page.evaluate(
        ([ps, ev]) => {
          for (const p of ps) setTimeout(() => window.dispatchEvent(new CustomEvent(ev, { detail: { event: "generate:chunk", payload: p } })), 0);
        },
        [pieces.slice(i, i + 16), BACKEND_EVENT] as const,
      );
    }
    generation.resolve(c.answer as never);
    let shownMs = -1;
    let resetTook = -1;
    let afterReset = "";
    if (resetMs > 0) {
      await new Promise((r) => setTimeout(r, Math.max(0, resetMs - (performance.now() - t0))));
      const r0 = performance.now();
      await page.getByRole("button", { name: /^Reset/ }).click({ timeout: 600_000 });
      await page.waitForFunction(() => document.querySelectorAll("main section").length === 0, null, { timeout: 600_000, polling: 50 });
      resetTook = performance.now() - r0;
      const busy = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            let late = 0;
            let last = performance.now();
            const timer = setInterval(() => {
              const now = performance.now();
              late += Math.max(0, now - last - 20);
              last = now;
            }, 20);
            setTimeout(() => {
              clearInterval(timer);
              resolve(late);
            }, 3000);
          }),
      );
      afterReset = `main thread late ${busy.toFixed(0)} ms in the 3 s after`;
    } else {
      // Cheap checks: a text search over the whole page would be a large part of the work measured.
      const limit = Number(option("limit", "1800")) * 1000;
      await page.waitForFunction(
        (last) => {
          if (!document.querySelector(".solution-panel__badges")) return false;
          const sections = document.querySelectorAll("main section[data-section]");
          const end = sections[sections.length - 1];
          return !!end && ((end.textContent ?? "").includes(last) || !!document.querySelector(".cut-note"));
        },
        c.last,
        { timeout: limit, polling: 100 },
      ).then(
        () => (shownMs = performance.now() - t0),
        () => (shownMs = Infinity),
      );
    }
    probing = false;
    await probe;
    if (tracing) longTasks(JSON.parse((await browser.stopTracing()).toString("utf8")).traceEvents);
    if (stopProfile) summarize((await stopProfile()) as CpuProfile);
    const long = (await page.evaluate(() => (window as unknown as { __long: number[] }).__long)) as number[];
    const q = quantiles(answers);
    console.log(
      `  ${c.name} (${(text.length / 1024).toFixed(0)} KB, load ${load()}): ` +
        (resetMs > 0
          ? `reset after ${resetMs} ms took ${resetTook.toFixed(0)} ms; ${afterReset}`
          : shownMs === Infinity
            ? `not shown within ${option("limit", "1800")} s`
            : `shown in ${(shownMs / 1000).toFixed(1)} s`) +
        `; call answered median ${q.median.toFixed(0)} p99 ${q.p99.toFixed(0)} longest ${q.max.toFixed(0)} ms (${q.n} calls)` +
        `; long tasks ${long.length}, longest ${Math.max(0, ...long).toFixed(0)} ms, total ${long.reduce((a, b) => a + b, 0).toFixed(0)} ms`,
    );
    if (errors.length) console.log(`  page errors: ${errors.slice(0, 3).join(" | ")}`);
  } finally {
    await context.close();
  }
}


// The renderer's main-thread tasks over 50 ms, each with the work inside it by kind.
function longTasks(events: TraceEvent[]) {
  const thread = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  if (!thread) return;
  const on = events.filter((e) => e.ph === "X" && e.pid === thread.pid && e.tid === thread.tid).sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const out: string[] = [];
  let cpu = 0;
  for (let i = 0; i < on.length; i++) {
    const t = on[i];
    if (t.name === "ThreadControllerImpl::RunTask") cpu += (t.tdur ?? 0) / 1000;
    // Time on the CPU: on a loaded machine the wall time says more about the other programs.
    if (t.name !== "ThreadControllerImpl::RunTask" || (t.tdur ?? t.dur ?? 0) < 50_000) continue;
    const end = t.ts + (t.dur ?? 0);
    const kinds = new Map<string, number>();
    for (let j = i + 1; j < on.length && on[j].ts < end; j++) {
      const e = on[j];
      if (!/^(FunctionCall|TimerFire|Layout|UpdateLayoutTree|Paint|PrePaint|Layerize|HitTest|MajorGC|MinorGC|EventDispatch|RunMicrotasks|ParseHTML|Commit)$/.test(e.name)) continue;
      const what =
        e.name === "FunctionCall"
          ? `call ${e.args?.data?.functionName || ""}@${(e.args?.data?.url ?? "").split("/").pop()}`
          : e.name === "Layout"
            ? `Layout(${e.args?.beginData?.dirtyObjects}/${e.args?.beginData?.totalObjects})`
            : e.name === "UpdateLayoutTree"
              ? `Style(${e.args?.elementCount})`
              : e.name;
      kinds.set(what, (kinds.get(what) ?? 0) + (e.tdur ?? e.dur ?? 0) / 1000);
    }
    const top = [...kinds].sort((a, b) => b[1] - a[1]).slice(0, 5).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(", ");
    out.push(`    ${((t.tdur ?? 0) / 1000).toFixed(0)} ms CPU (${((t.dur ?? 0) / 1000).toFixed(0)} wall): ${top}`);
  }
  console.log(`  main thread on the CPU: ${cpu.toFixed(0)} ms; tasks over 50 ms on the CPU: ${out.length}\n${out.join("\n")}`);
}

interface CpuProfile {
  nodes: { id: number; callFrame: { functionName: string; url: string; lineNumber: number }; children?: number[] }[];
  samples: number[];
  timeDeltas: number[];
}

// The functions that took the most time of their own, and with what they called.
function summarize(p: CpuProfile) {
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const n of p.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  const name = (id: number) => {
    const f = byId.get(id)!.callFrame;
    return `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
  };
  p.samples.forEach((id, i) => {
    const dt = (p.timeDeltas[i] ?? 0) / 1000;
    self.set(name(id), (self.get(name(id)) ?? 0) + dt);
    const seen = new Set<string>();
    for (let n: number | undefined = id; n !== undefined; n = parent.get(n)) {
      const k = name(n);
      if (!seen.has(k)) total.set(k, (total.get(k) ?? 0) + dt);
      seen.add(k);
    }
  });
  const top = (m: Map<string, number>) => [...m].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `    ${v.toFixed(0)} ms ${k}`).join("\n");
  console.log(`  self:\n${top(self)}\n  total:\n${top(total)}`);
}

async function main() {
  const names = option("case", "list60,code150,list1m,string12m").split(",");
  const resetMs = Number(option("reset", "0"));
  const rounds = Number(option("rounds", "1"));
  const prebuilt = option("build", "");
  const versus = option("versus", "");
  const dir = prebuilt || mkdtempSync(join(tmpdir(), "large-answer-page-"));
  if (!prebuilt) {
    process.env.NODE_ENV = "production";
    await build({ configFile: join(UI_DIR, "vite.test.config.ts"), root: UI_DIR, mode: "production", logLevel: "error", build: { outDir: dir, emptyOutDir: true, minify: process.argv.includes("--no-minify") ? false : undefined } });
  }
  const builds = [{ name: prebuilt || "this tree", server: await startPageServer(dir) }];
  if (versus) builds.push({ name: `versus ${versus}`, server: await startPageServer(versus) });
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    for (let round = 0; round < rounds; round++) {
      for (const name of names) {
        for (const b of round % 2 === 0 ? builds : [...builds].reverse()) {
          console.log(`${b.name}:`);
          await run(browser, b.server, CASES[name](), resetMs);
        }
      }
    }
  } finally {
    await browser.close();
    for (const b of builds) await b.server.close();
    if (!prebuilt) rmSync(dir, { recursive: true, force: true });
  }
}

await main();
