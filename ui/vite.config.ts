import { defineConfig } from "vitest/config";

// JSX through esbuild's automatic runtime; no framework plug-in needed.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  // The demo files and root images live in the repository's public/ folder.
  publicDir: "../public",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    reportCompressedSize: false,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // browser tests have their own runner: vitest.browser.config.ts
    exclude: ["**/node_modules/**", "**/*.browser.test.*"],
    environment: "node",
  },
});
