// The test build: the app's page and the component fixture page, built like
// the app into dist-test/ (never into the app's own dist/).
import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig } from "vite";
import base from "./vite.config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default mergeConfig(
  base,
  defineConfig({
    logLevel: "warn",
    build: {
      outDir: "dist-test",
      rollupOptions: { input: { app: here("index.html"), fixture: here("test/fixture/index.html") } },
    },
  }),
);
