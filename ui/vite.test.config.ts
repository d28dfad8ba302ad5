// The test build: the app's page and the component fixture page, built like
// the app into dist-test/ (never into the app's own dist/).
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig } from "vite";
import base from "./vite.config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The fixture page is the app's page shell with the fixture's script in
// place of the app's; written from index.html so the two never differ.
const FIXTURE_PAGE = here("test/fixture/index.html");
const APP_SCRIPT = 'src="/src/main.tsx"';
const shell = readFileSync(here("index.html"), "utf8");
if (!shell.includes(APP_SCRIPT)) throw new Error(`index.html no longer loads ${APP_SCRIPT}`);
const fixturePage = shell.replace(APP_SCRIPT, 'src="/test/fixture/main.tsx"');
if (!existsSync(FIXTURE_PAGE) || readFileSync(FIXTURE_PAGE, "utf8") !== fixturePage) writeFileSync(FIXTURE_PAGE, fixturePage);

export default mergeConfig(
  base,
  defineConfig({
    logLevel: "warn",
    build: {
      outDir: "dist-test",
      rollupOptions: { input: { app: here("index.html"), fixture: FIXTURE_PAGE } },
    },
  }),
);
