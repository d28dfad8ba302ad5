import { readFileSync, readdirSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { APP_THEMES, APP_TO_CODE_THEME, CODE_LANGUAGES, CODE_THEMES, CODE_THEME_GROUPS } from "./themes";

const css = readFileSync(new URL("./styles.css", import.meta.url), "utf8");

const PALETTE_VARIABLES = [
  "bg",
  "bg-secondary",
  "bg-highlight",
  "surface",
  "text",
  "text-secondary",
  "function",
  "number",
  "border",
  "accent",
  "danger",
  "warning",
  "success",
  "info",
];

// The declarations of the first rule whose selector list mentions `selector`.
function ruleBody(selector: string): string {
  const at = css.indexOf(selector);
  if (at < 0) return "";
  const open = css.indexOf("{", at);
  const close = css.indexOf("}", open);
  return css.slice(open + 1, close);
}

describe("app themes", () => {
  it("lists the 22 themes in order with their categories", () => {
    expect(APP_THEMES.map((t) => t.value)).toEqual([
      "GruvboxSoft", "MonokaiPro", "Dracula", "OneDarkPro", "Nord", "GitHubDark", "TokyoNight", "NativeDark",
      "Catppuccin", "SolarizedLight", "GruvboxLight", "GitHubLight", "OneLight", "NordLight", "MacOSLight",
      "FluentLight", "Paper", "QuietLight", "HighContrastDark", "HighContrastLight", "HighContrastYellow", "Grayscale",
    ]);
    const count = (c: string) => APP_THEMES.filter((t) => t.category === c).length;
    expect([count("dark"), count("light"), count("high-contrast")]).toEqual([9, 9, 4]);
    expect(APP_THEMES.find((t) => t.value === "MacOSLight")?.label).toBe("macOS Light");
  });

  it("gives every theme a full palette in the stylesheet", () => {
    for (const { value } of APP_THEMES) {
      const body = ruleBody(`[data-theme="${value}"]`);
      for (const v of PALETTE_VARIABLES) {
        expect(body, `${value} --theme-${v}`).toMatch(new RegExp(`--theme-${v}:\\s*#[0-9a-f]{6};`));
      }
    }
  });

  it("puts the GruvboxSoft palette on the root", () => {
    expect(css).toMatch(/:root,\s*\[data-theme="GruvboxSoft"\]\s*\{/);
    expect(ruleBody('[data-theme="GruvboxSoft"]')).toContain("--theme-bg: #32302f;");
  });

  it("treats exactly the ten light themes as light", () => {
    const lightBlock = css.slice(0, css.indexOf("--theme-on-semantic: #ffffff"));
    const selectorList = lightBlock.slice(lightBlock.lastIndexOf("}") + 1);
    const named = [...selectorList.matchAll(/data-theme="(\w+)"/g)].map((m) => m[1]);
    const expected = APP_THEMES.filter((t) => t.category === "light")
      .map((t) => t.value as string)
      .concat("HighContrastLight");
    expect(named.sort()).toEqual(expected.sort());
  });

  it("matches every app theme with a known code theme", () => {
    expect(Object.keys(APP_TO_CODE_THEME)).toEqual(APP_THEMES.map((t) => t.value));
    for (const code of Object.values(APP_TO_CODE_THEME)) {
      expect(CODE_THEMES).toHaveProperty(code);
    }
    expect(APP_TO_CODE_THEME.HighContrastYellow).toBe("synthwave");
    expect(APP_TO_CODE_THEME.Nord).toBe("nightOwl");
  });
});

describe("code themes", () => {
  it("has 18 themes with their highlighter names", () => {
    expect(Object.keys(CODE_THEMES)).toHaveLength(18);
    expect(CODE_THEMES.monokai.prism).toBe("okaidia");
    expect(CODE_THEMES.githubLight.prism).toBe("github");
    expect(CODE_THEMES.synthwave).toEqual({ label: "Synthwave 84", prism: "synthwave84", group: "High Contrast" });
  });

  it("groups the themes in table order", () => {
    expect(CODE_THEME_GROUPS.map((g) => [g.label, g.textColor, g.options.length])).toEqual([
      ["Light", "var(--theme-text)", 7],
      ["Dark", "var(--theme-text)", 7],
      ["High Contrast", "var(--theme-accent)", 4],
    ]);
    expect(CODE_THEME_GROUPS.flatMap((g) => g.options.map((o) => o.value))).toEqual(Object.keys(CODE_THEMES));
    expect(CODE_THEME_GROUPS[2].options[0]).toEqual({ value: "vsDark", label: "VS Code Dark" });
  });
});

describe("code languages", () => {
  it("lists the 13 languages in settings order", () => {
    expect(Object.keys(CODE_LANGUAGES)).toEqual([
      "python", "javascript", "java", "cpp", "typescript", "go", "csharp", "sql", "bash", "http", "json", "yaml",
      "plaintext",
    ]);
    expect(CODE_LANGUAGES.plaintext).toEqual({ grammar: "markdown", label: "Plain Text" });
    expect(CODE_LANGUAGES.bash.label).toBe("Bash/Shell");
    expect(CODE_LANGUAGES.csharp.label).toBe("C#");
  });
});

describe("fonts", () => {
  // Every family named that is not installed costs a font look-up as the page
  // is first laid out; the generic families always resolve.
  const GENERIC = new Set(["serif", "sans-serif", "monospace", "system-ui", "cursive", "fantasy", "inherit"]);
  const sources = (readdirSync(new URL(".", import.meta.url), { recursive: true }) as string[])
    .filter((f) => /\.(css|tsx?)$/.test(f) && !/\.test\./.test(f))
    .map((f) => [f, readFileSync(new URL(f, import.meta.url), "utf8")] as const);

  it("names only generic families", () => {
    const named: string[] = [];
    for (const [file, text] of sources) {
      const lists = [
        ...text.matchAll(/(?:font-family|--font-[\w-]+)\s*:\s*([^;}]+)/g),
        ...text.matchAll(/fontFamily:\s*["'`]([^"'`]+)["'`]/g),
      ].map((m) => m[1]);
      for (const list of lists)
        for (const family of list.split(",").map((f) => f.trim().replace(/^["']|["']$/g, "")))
          if (!GENERIC.has(family) && !family.startsWith("var(")) named.push(`${file}: ${family}`);
    }
    expect(named).toEqual([]);
  });

  it("keeps the sizes the page sets in code text", () => {
    // The engine gives text in a lone "monospace" its smaller fixed-width default size.
    const mono = ruleBody(":root {\n  --fs-2xs").match(/--font-mono:\s*([^;]+);/)?.[1];
    expect(mono?.split(",").map((f) => f.trim())).toEqual(["monospace", "monospace"]);
  });
});
