import { readFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import { createAppContext } from "../model/context";
import type { Job } from "../model/state";
import type { Settings } from "../shell/types/settings";
import { demoDirectory, demoPool, loadDemoSolution, orderSolutionFields, type DemoEntry, type DemoManifest } from "./demo";

const manifest = (folder: string): DemoManifest =>
  JSON.parse(readFileSync(new URL(`../../../public/demo/${folder}/manifest.json`, import.meta.url), "utf8"));

const design = manifest("system-design").demos;
const coding = manifest("coding").demos;
const files = (pool: DemoEntry[]) => pool.map((e) => e.file);

describe("demoPool", () => {
  it.each([
    ["exact verbosity and level", "normal", "Senior", (e: DemoEntry) => e.verbosity === "normal" && e.level === "senior"],
    ["level ignoring case", "concise", "STAFF", (e: DemoEntry) => e.verbosity === "concise" && e.level === "staff"],
    // Verbosity is compared exactly: "Concise" matches nothing, so "normal" at the level.
    ["a verbosity in other case", "Concise", "Mid", (e: DemoEntry) => e.verbosity === "normal" && e.level === "mid"],
    ["an unknown level: the verbosity alone", "explanatory", "Principal", (e: DemoEntry) => e.verbosity === "explanatory"],
    ["nothing matches: the normal ones", "verbose", "Principal", (e: DemoEntry) => e.verbosity === "normal"],
  ])("system design, %s", (_name, verbosity, level, expected) => {
    const pool = demoPool(design, "system-design", verbosity, level);
    expect(files(pool)).toEqual(files(design.filter(expected)));
    expect(pool.length).toBeGreaterThan(0);
  });

  it.each([
    ["clean", "Mid", (e: DemoEntry) => e.verbosity === "clean"],
    ["explanatory", "Staff", (e: DemoEntry) => e.verbosity === "explanatory"],
    ["Clean", "Mid", (e: DemoEntry) => e.verbosity === "normal"],
  ])("coding, verbosity %s (the level plays no part)", (verbosity, level, expected) => {
    expect(files(demoPool(coding, "coding", verbosity, level))).toEqual(files(coding.filter(expected)));
  });

  it("takes everything when there is no normal entry either, and nothing from an empty list", () => {
    const odd = [{ id: "a", file: "a.terse.json", title: "A", description: "", verbosity: "terse" }];
    expect(demoPool(odd, "coding", "clean", "Mid")).toEqual(odd);
    expect(demoPool([], "system-design", "normal", "Mid")).toEqual([]);
  });

  it("finds two shipped demos for every setting the panel offers", () => {
    for (const v of ["clean", "normal", "explanatory"]) expect(demoPool(coding, "coding", v, "Mid")).toHaveLength(2);
    for (const v of ["concise", "normal", "explanatory"])
      for (const l of ["Junior", "Mid", "Senior", "Staff"]) expect(demoPool(design, "system-design", v, l)).toHaveLength(2);
  });
});

describe("orderSolutionFields", () => {
  it("puts the mode's keys first in the panel's order and keeps the rest in their own order", () => {
    const written = { type: "coding", code: "c", complexity: {}, edge_cases: [], assumptions: [], explanation: [], extra: 1 };
    expect(Object.keys(orderSolutionFields(written, "coding"))).toEqual([
      "type",
      "code",
      "complexity",
      "explanation",
      "edge_cases",
      "assumptions",
      "extra",
    ]);
    const partial = { zeta: 1, title: "T", type: "system_design", id: "x" };
    expect(Object.keys(orderSolutionFields(partial, "system-design"))).toEqual(["type", "id", "title", "zeta"]);
    expect(orderSolutionFields(partial, "system-design")).toEqual(partial);
  });

  it("copies member names that are object machinery as members, as JSON.parse reads them", () => {
    const text = '{"__proto__":{"title":"INJECTED"},"constructor":"c","type":"system_design","prototype":1}';
    const ordered = orderSolutionFields(JSON.parse(text) as object, "system-design") as Record<string, unknown>;
    expect(Object.getPrototypeOf(ordered)).toBe(Object.prototype);
    expect(ordered.title).toBeUndefined();
    expect(Object.keys(ordered)).toEqual(["type", "__proto__", "constructor", "prototype"]);
    expect(JSON.stringify(ordered)).toBe('{"type":"system_design","__proto__":{"title":"INJECTED"},"constructor":"c","prototype":1}');
  });
});

describe("loadDemoSolution", () => {
  const settings = (ui: Partial<Settings["ui"]>, llm: Partial<Settings["llm"]>) =>
    ({ ui: { mode: "coding", ...ui }, llm: { model: "gpt-5.4", ...llm }, hotkeys: {}, privacy: {} }) as unknown as Settings;
  const job = (): Job => ({ id: "demo-1", type: "generate", abortController: new AbortController(), startTime: 1 });
  const response = (body: string, ok = true) => ({ ok, text: async () => body }) as Response;

  function sources(routes: Record<string, string | null>) {
    const fetch = vi.fn(async (path: string) => {
      const body = routes[path];
      return body === undefined || body === null ? response("", false) : response(body);
    });
    return { fetch: fetch as unknown as typeof globalThis.fetch, random: () => 0.99, calls: () => fetch.mock.calls.map((c) => c[0]) };
  }

  it("fetches the manifest of the mode's folder, then the entry picked at random, and paces its reordered text", async () => {
    const ctx = createAppContext({ settings: settings({ mode: "coding" }, { codingVerbosity: "clean" }) });
    const file = '{"type":"coding","code":"x = 1","complexity":{"time":"O(1)"},"edge_cases":[],"assumptions":[],"explanation":[]}';
    const src = sources({
      "/demo/coding/manifest.json": JSON.stringify(manifest("coding")),
      "/demo/coding/valid-parentheses.clean.json": file,
    });
    const appended: string[] = [];
    vi.spyOn(console, "log").mockImplementation(() => {});
    const record = await loadDemoSolution(ctx, { append: (t) => appended.push(t), finish: async () => {}, abort: () => {} }, job(), src);
    expect(src.calls()).toEqual(["/demo/coding/manifest.json", "/demo/coding/valid-parentheses.clean.json"]);
    expect(Object.keys(record)).toEqual(["type", "code", "complexity", "explanation", "edge_cases", "assumptions"]);
    expect(appended).toEqual([JSON.stringify(record, null, 2)]);
    expect(ctx.store.get().displayedVerbosity).toBe("clean");
    expect(console.log).toHaveBeenCalledWith("Loading demo: Valid Parentheses (verbosity=clean)");
  });

  it.each([
    ["no manifest", {}, "Failed to load demo manifest from /demo/system-design"],
    ["no entries", { "/demo/system-design/manifest.json": '{"demos":[]}' }, "No demo files found in /demo/system-design/manifest.json"],
    [
      "a missing file",
      { "/demo/system-design/manifest.json": JSON.stringify({ demos: [{ id: "a", file: "a.normal.mid.json", title: "A", verbosity: "normal", level: "mid" }] }) },
      "Failed to load demo file: /demo/system-design/a.normal.mid.json",
    ],
  ])("fails with %s", async (_name, routes, message) => {
    const ctx = createAppContext({ settings: settings({ mode: "system-design" }, {}) });
    vi.spyOn(console, "log").mockImplementation(() => {});
    const pacer = { append: vi.fn(), finish: async () => {}, abort: () => {} };
    await expect(loadDemoSolution(ctx, pacer, job(), sources(routes))).rejects.toBe(message);
    expect(pacer.append).not.toHaveBeenCalled();
  });

  it("names the folders by mode", () => {
    expect([demoDirectory("coding"), demoDirectory("system-design")]).toEqual(["/demo/coding", "/demo/system-design"]);
  });
});
