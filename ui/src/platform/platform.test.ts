import { describe, expect, it } from "vitest";
import {
  detectPlatform,
  getHiddenFeatureKeys,
  getPlatformLimitations,
  getPlatformSupportLevel,
  type Platform,
} from "./platform";

describe("detectPlatform", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "macos"],
    ["WINDOWS and LINUX", "windows"], // both: Windows wins
    ["linux", "linux"],
    ["", "macos"], // neither: macOS
  ])("%j is %s", (ua, platform) => {
    expect(detectPlatform(ua)).toBe(platform);
  });
});

describe("limitations by platform", () => {
  it.each<[Platform, string[], string[], "full" | "partial"]>([
    ["linux", ["Privacy Mode", "Window Transparency", "Solve (Window)"], ["transparencyUp", "transparencyDown"], "partial"],
    ["macos", ["Privacy Mode"], [], "partial"],
    ["windows", [], [], "full"],
  ])("%s", (platform, labels, hidden, level) => {
    expect(getPlatformLimitations(platform).map((r) => r.label)).toEqual(labels);
    expect([...getHiddenFeatureKeys(platform)]).toEqual(hidden);
    expect(getPlatformSupportLevel(platform)).toBe(level);
  });
});
