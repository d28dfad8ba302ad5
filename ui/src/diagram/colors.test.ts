// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { readThemeColors } from "./colors";

afterEach(() => {
  document.documentElement.removeAttribute("style");
});

describe("readThemeColors", () => {
  it("takes the fallbacks when the page sets nothing", () => {
    expect(readThemeColors()).toEqual({
      bg: "#1d2021",
      bgSecondary: "#282828",
      bgHighlight: "#504945",
      surface: "#504945",
      text: "#ebdbb2",
      textSecondary: "#a89984",
      accent: "#d3869b",
      border: "#504945",
      success: "#b8bb26",
      info: "#83a598",
      warning: "#fe8019",
      danger: "#fb4934",
      onSemantic: "#ebdbb2",
    });
  });

  it("reads the page variables, trimmed; an empty one and on-semantic fall back", () => {
    const root = document.documentElement.style;
    root.setProperty("--theme-bg", " #0d1117");
    root.setProperty("--theme-text", "#e6edf3");
    root.setProperty("--theme-accent", " ");
    const colors = readThemeColors();
    expect(colors.bg).toBe("#0d1117");
    expect(colors.accent).toBe("#d3869b");
    expect(colors.onSemantic).toBe("#e6edf3");
    root.setProperty("--theme-on-semantic", "#ffffff");
    expect(readThemeColors().onSemantic).toBe("#ffffff");
  });
});
