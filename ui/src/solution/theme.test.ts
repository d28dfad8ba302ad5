import { describe, expect, it } from "vitest";
import { isLightTheme, modeAppTheme, resolveCodeTheme, type PartialSettings } from "./theme";

describe("resolveCodeTheme", () => {
  const cases: [string, PartialSettings, string | null, string][] = [
    ["no settings yet", null, null, "oneDark"],
    ["a preview wins", { ui: { mode: "system-design", codeTheme: "dracula" } }, "monokai", "monokai"],
    ["coding: own theme", { ui: { mode: "coding", codeTheme: "dracula" } }, null, "dracula"],
    ["coding: unset", { ui: { mode: "coding" } }, null, "oneDark"],
    ["coding: matched to the app theme", { ui: { codingTheme: "Nord", codeTheme: "dracula", matchConsoleToAppTheme: true } }, null, "nightOwl"],
    ["coding: matched, default app theme", { ui: { matchConsoleToAppTheme: true } }, null, "oneDark"],
    ["coding: matched, unknown app theme", { ui: { codingTheme: "Neon", matchConsoleToAppTheme: true } }, null, "oneDark"],
    ["coding ignores the design match", { ui: { mode: "coding", codeTheme: "vsDark", matchDesignConsoleToAppTheme: true } }, null, "vsDark"],
    ["design: own theme", { ui: { mode: "system-design", designCodeTheme: "githubLight", codeTheme: "dracula" } }, null, "githubLight"],
    ["design: unset", { ui: { mode: "system-design" } }, null, "oneLight"],
    ["design: matched", { ui: { mode: "system-design", designTheme: "Dracula", matchDesignConsoleToAppTheme: true } }, null, "dracula"],
    ["design: matched, default app theme", { ui: { mode: "system-design", matchDesignConsoleToAppTheme: true } }, null, "githubLight"],
    ["design: matched, unknown app theme", { ui: { mode: "system-design", designTheme: "Neon", matchDesignConsoleToAppTheme: true } }, null, "oneLight"],
  ];
  it.each(cases)("%s", (_name, settings, preview, expected) => {
    expect(resolveCodeTheme(settings, preview)).toBe(expected);
  });
});

it("isLightTheme: the ten light themes only", () => {
  const light = ["SolarizedLight", "GruvboxLight", "GitHubLight", "OneLight", "NordLight", "MacOSLight", "FluentLight", "Paper", "QuietLight", "HighContrastLight"];
  for (const t of light) expect(isLightTheme(t)).toBe(true);
  for (const t of ["HighContrastYellow", "Grayscale", "GitHubDark", "HighContrastDark", "paper", "", undefined]) expect(isLightTheme(t)).toBe(false);
});

it("modeAppTheme: the theme of the current mode", () => {
  expect(modeAppTheme({ ui: { mode: "coding", codingTheme: "Nord", designTheme: "Paper" } })).toBe("Nord");
  expect(modeAppTheme({ ui: { mode: "system-design", codingTheme: "Nord", designTheme: "Paper" } })).toBe("Paper");
  expect(modeAppTheme(undefined)).toBe("GitHubDark");
  expect(modeAppTheme({ ui: { mode: "system-design" } })).toBe("GitHubDark");
});
