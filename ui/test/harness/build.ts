// Builds the test build (dist-test/) when a source changed since the last
// one. TALLOWMERE_UI_TEST_REBUILD=1 forces a build.
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const UI_DIR = fileURLToPath(new URL("../..", import.meta.url));
export const TEST_BUILD_DIR = join(UI_DIR, "dist-test");
const STAMP = join(TEST_BUILD_DIR, ".inputs");
// Written by the build config from index.html, which is an input itself.
const GENERATED = join(UI_DIR, "test/fixture/index.html");

// Every input of the build with its modification time, one line each.
function inputs(): string {
  const lines: string[] = [];
  const walk = (dir: string) => {
    if (!existsSync(dir)) return;
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (!/\.test\.tsx?$/.test(e.name) && p !== GENERATED) lines.push(`${p} ${statSync(p).mtimeMs}`);
    }
  };
  walk(join(UI_DIR, "src"));
  walk(join(UI_DIR, "test/fixture"));
  walk(join(UI_DIR, "../public"));
  for (const f of ["index.html", "package-lock.json", "vite.config.ts", "vite.test.config.ts"]) {
    const p = join(UI_DIR, f);
    lines.push(`${p} ${statSync(p).mtimeMs}`);
  }
  return lines.sort().join("\n");
}

/** Makes sure dist-test/ holds a build of the current sources; answers its folder. */
export async function ensureTestBuild(): Promise<string> {
  const now = inputs();
  const fresh = process.env.TALLOWMERE_UI_TEST_REBUILD !== "1" && existsSync(STAMP) && readFileSync(STAMP, "utf8") === now;
  if (!fresh) {
    await build({ configFile: join(UI_DIR, "vite.test.config.ts"), root: UI_DIR, logLevel: "warn" });
    writeFileSync(STAMP, now);
  }
  return TEST_BUILD_DIR;
}
