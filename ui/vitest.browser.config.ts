// Browser tests: *.browser.test.ts files beside the code they test, run in
// Node against the test build in headless Chromium (see test/README.md).
import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  clearScreen: false,
  test: {
    include: ["src/**/*.browser.test.ts", "src/**/*.browser.test.tsx", "test/**/*.test.ts"],
    environment: "node",
    globalSetup: ["test/harness/global-setup.ts"],
    setupFiles: ["test/harness/setup-file.ts"],
    // A deadline for a machine under load (the tests wait for events, not times).
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
