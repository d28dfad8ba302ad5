// Once per browser-test run: the test build, the loopback page server and
// one headless Chromium that every test file connects to.
import { chromium } from "playwright-core";
import { ensureTestBuild } from "./build";
import { CHROMIUM, CHROMIUM_ARGS } from "./chromium";
import { startPageServer } from "./server";

declare module "vitest" {
  export interface ProvidedContext {
    pageServerUrl: string;
    browserEndpoint: string;
  }
}

export default async function setup({ provide }: { provide: (key: string, value: unknown) => void }) {
  const dir = await ensureTestBuild();
  const server = await startPageServer(dir);
  // Playwright gives the browser a fresh temporary user-data dir of its own.
  const browser = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  provide("pageServerUrl", server.url);
  provide("browserEndpoint", browser.wsEndpoint());
  return async () => {
    await browser.close();
    await server.close();
  };
}
