import { describe, expect, it } from "vitest";
import type { ModelInfo } from "../shell/commands/models";
import {
  CODE_LANGUAGE_OPTIONS,
  CODING_GROUP_ORDER,
  DESIGN_GROUP_ORDER,
  MODEL_ICONS,
  MODEL_ICON_LEGEND,
  appThemeGroups,
  codeThemeGroups,
  modelDescription,
  modelOptionGroups,
} from "./settingsOptions";

const model = (id: string, provider: string, icons: string[] = [], tags: string | null = null): ModelInfo => ({
  id,
  provider,
  display_name: id.toUpperCase(),
  description: `about ${id}`,
  tags,
  icons,
});

describe("model options", () => {
  it("groups by provider in order of first appearance", () => {
    const groups = modelOptionGroups([
      model("claude-a", "anthropic"),
      model("gpt-a", "openai"),
      model("claude-b", "anthropic", ["rocket"], "🎯7 · 🚀9"),
    ]);
    expect(groups.map((g) => [g.label, g.options.map((o) => o.value)])).toEqual([
      ["Claude", ["claude-a", "claude-b"]],
      ["OpenAI", ["gpt-a"]],
    ]);
    expect(groups[0].options[1]).toEqual({
      value: "claude-b",
      label: "CLAUDE-B",
      tags: "🎯7 · 🚀9",
      description: "🚀 — about claude-b",
    });
  });

  it.each([
    [["target", "code", "building"], "🎯 💻 🏗️ — d"],
    [[], "d"],
    [["rocket", "sparkle"], "🚀  — d"], // an unknown icon maps to nothing
    [["constructor"], " — d"],
  ])("description of %j", (icons, text) => {
    expect(modelDescription({ icons, description: "d" })).toBe(text);
  });

  it("the legend explains every icon, in order", () => {
    expect(MODEL_ICON_LEGEND.map((l) => l.icon)).toEqual(Object.values(MODEL_ICONS));
  });
});

describe("theme groups", () => {
  it("split the app themes by category, in the selector's group order", () => {
    const coding = appThemeGroups(CODING_GROUP_ORDER);
    expect(coding.map((g) => [g.label, g.options.length, g.textColor])).toEqual([
      ["Dark", 9, "var(--theme-text)"],
      ["Light", 9, "var(--theme-text)"],
      ["High Contrast", 4, "var(--theme-accent)"],
    ]);
    expect(coding[1].options[0]).toEqual({ value: "SolarizedLight", label: "Solarized Light" });
    expect(appThemeGroups(DESIGN_GROUP_ORDER).map((g) => g.label)).toEqual(["Light", "Dark", "High Contrast"]);
  });

  it("order the code themes the same way", () => {
    expect(codeThemeGroups(CODING_GROUP_ORDER).map((g) => [g.label, g.options[0].value])).toEqual([
      ["Dark", "oneDark"],
      ["Light", "githubLight"],
      ["High Contrast", "vsDark"],
    ]);
  });

  it("lists the code languages in the settings' order", () => {
    expect(CODE_LANGUAGE_OPTIONS.map((o) => o.value).join(" ")).toBe(
      "python javascript java cpp typescript go csharp sql bash http json yaml plaintext",
    );
    expect(CODE_LANGUAGE_OPTIONS[12].label).toBe("Plain Text");
  });
});
