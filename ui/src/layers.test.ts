// The shape of src/: its folders import each other without circles, and
// every import goes down the layers below. Read from the sources themselves
// (type-only imports, re-exports and lazy imports included), so an import
// that breaks either rule fails here with its file.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SRC = path.dirname(fileURLToPath(import.meta.url));

// Bottom first. A folder may import from its own layer and the layers under
// it; files directly in src/ count as folders of their own name.
const LAYERS: readonly (readonly string[])[] = [
  ["shell", "widgets", "themes", "styles"],
  ["stream", "content", "diagram", "catalogue", "platform"],
  ["model"],
  ["solution", "drawers", "auth"],
  ["flows"],
  ["app"],
  ["main"],
];

const layerOf = new Map(LAYERS.flatMap((folders, i) => folders.map((f) => [f, i] as const)));

/** The folder of a path under src/ ("app/frame/ActionBar.tsx" is in "app", "themes.test.ts" in "themes"). */
function folderOf(file: string): string {
  const [first, ...rest] = file.split("/");
  return rest.length > 0 ? first : first.replace(/\..*$/, "");
}

interface Import {
  file: string;
  spec: string;
  from: string;
  to: string;
}

function sourceFiles(dir = SRC): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(e.name) ? [path.relative(SRC, full)] : [];
  });
}

/** Every import of one folder from another, production code and tests alike. */
function readImports(): Import[] {
  const imports: Import[] = [];
  for (const file of sourceFiles()) {
    const text = readFileSync(path.join(SRC, file), "utf8");
    for (const { fileName: spec } of ts.preProcessFile(text, true, true).importedFiles) {
      if (!spec.startsWith(".")) continue;
      const target = path.relative(SRC, path.resolve(SRC, path.dirname(file), spec));
      // Test helpers outside src/ are not part of its shape.
      if (target.startsWith("..")) continue;
      const from = folderOf(file);
      const to = folderOf(target);
      if (from !== to) imports.push({ file, spec, from, to });
    }
  }
  return imports;
}

const written = (i: Import) => `src/${i.file} imports "${i.spec}"`;

type Edges = Map<string, Map<string, Import>>;

/** The folders `start` imports from, directly or through others, each with the import it was first reached by (breadth first: the shortest ways). */
function reachedFrom(start: string, edges: Edges): Map<string, Import> {
  const via = new Map<string, Import>();
  const todo = [start];
  while (todo.length > 0) {
    const at = todo.shift()!;
    for (const [to, edge] of edges.get(at) ?? []) {
      if (via.has(to)) continue;
      via.set(to, edge);
      todo.push(to);
    }
  }
  return via;
}

/** One text per group of folders that all import from each other: its members and the shortest circle through the first. */
function circles(edges: Edges): string[] {
  const reach = new Map([...edges.keys()].map((f) => [f, reachedFrom(f, edges)]));
  const reported = new Set<string>();
  const texts: string[] = [];
  for (const [folder, via] of reach) {
    if (reported.has(folder) || !via.has(folder)) continue;
    const members = [...via.keys()].filter((other) => other === folder || reach.get(other)?.has(folder));
    members.forEach((m) => reported.add(m));
    const way: Import[] = [];
    let at = folder;
    do {
      const edge = via.get(at)!;
      way.unshift(edge);
      at = edge.from;
    } while (at !== folder);
    texts.push([`these folders import from each other: ${members.sort().join(", ")}`, ...way.map(written)].join("\n  "));
  }
  return texts;
}

describe("the folders of src/", () => {
  const imports = readImports();

  it("are read", () => {
    expect(imports.some((i) => i.from === "app" && i.to === "model")).toBe(true);
    expect(imports.some((i) => i.file.endsWith(".test.ts"))).toBe(true);
  });

  it("each have a layer", () => {
    const code = sourceFiles().filter((f) => !/\.(test|d)\.tsx?$/.test(f));
    const folders = new Set([...code.map(folderOf), ...imports.flatMap((i) => [i.from, i.to])]);
    expect([...folders].filter((f) => !layerOf.has(f))).toEqual([]);
  });

  it("import from no folder that imports from them", () => {
    const edges: Edges = new Map();
    for (const i of imports) {
      const out = edges.get(i.from) ?? new Map<string, Import>();
      if (!out.has(i.to)) out.set(i.to, i);
      edges.set(i.from, out);
    }
    expect(circles(edges)).toEqual([]);
  });

  it("import only from their own layer and the layers below", () => {
    const upwards = imports.filter((i) => (layerOf.get(i.to) ?? 0) > (layerOf.get(i.from) ?? 0)).map(written);
    expect(upwards).toEqual([]);
  });
});
