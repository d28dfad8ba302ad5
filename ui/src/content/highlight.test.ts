import { describe, expect, it } from "vitest";
import { CODE_LANGUAGES, CODE_THEMES } from "../themes";
import { Prism, codeTheme, grammarName } from "./highlight";
import { themes } from "prism-react-renderer";

describe("highlighter", () => {
  it("knows every grammar a code-language key selects", () => {
    for (const { grammar } of Object.values(CODE_LANGUAGES)) {
      expect(Prism.languages[grammar], grammar).toBeTypeOf("object");
    }
  });

  it.each([
    ["java", "public class A { }", "keyword"],
    ["csharp", "var x = new List<int>();", "keyword"],
    ["bash", "echo $HOME", "environment"],
    ["http", "GET /a HTTP/1.1", "request-line"],
  ])("tokenises %s", (language, code, type) => {
    const tokens = Prism.tokenize(code, Prism.languages[grammarName(language)]);
    expect(tokens.some((t) => typeof t !== "string" && t.type === type)).toBe(true);
  });

  it.each([
    ["plaintext", "markdown"],
    ["json", "json"],
    ["mermaid", "markdown"],
    ["rust", "markdown"],
  ])("language %s uses the %s grammar", (language, grammar) => {
    expect(grammarName(language)).toBe(grammar);
  });

  it("has every code theme, and One Dark for unknown keys", () => {
    for (const key of Object.keys(CODE_THEMES)) expect(codeTheme(key).plain, key).toBeTypeOf("object");
    expect(codeTheme("monokai")).toBe(themes.okaidia);
    expect(codeTheme("nope")).toBe(themes.oneDark);
  });
});
