import { describe, expect, it } from "vitest";
import type { PrismTheme, Token } from "prism-react-renderer";
import { codeLooks, digitsClass, digitsOf, digitsRules } from "./codeLooks";

const scheme: PrismTheme = {
  plain: { color: "#111111", backgroundColor: "#fafafa" },
  styles: [
    { types: ["keyword"], style: { color: "#0000ff" } },
    { types: ["string", "char"], style: { color: "#008000", fontStyle: "italic" } },
    // Two types setting one property: the rules' order and a token's own differ.
    { types: ["function"], style: { color: "#aa00aa" } },
    { types: ["builtin"], style: { color: "#00aaaa", fontWeight: "bold" } },
    { types: ["keyword"], style: { fontWeight: "bold" }, languages: ["java"] },
  ],
};
const token = (types: string[], empty?: boolean): Token => ({ types, content: "x", empty });

describe("codeLooks", () => {
  it("gives one class per scheme and language, its rules scoped to it", () => {
    const python = codeLooks(scheme, "python");
    expect(codeLooks(scheme, "python")).toBe(python);
    const java = codeLooks(scheme, "java");
    expect(java.className).not.toBe(python.className);
    expect(python.css).toContain(`.${python.className} .token-line { color: #111111; }`);
    expect(python.css).toContain(`.${python.className} .token.string { color: #008000; font-style: italic; }`);
    // A rule for one language only applies to it; no background on a row.
    expect(python.css).toContain(`.${python.className} .token.keyword { color: #0000ff; }`);
    expect(java.css).toContain(`.${java.className} .token.keyword { color: #0000ff; font-weight: bold; }`);
    expect(python.css).not.toContain("#fafafa");
  });

  it.each([
    [["plain"], undefined, "token plain"],
    [["plain"], true, "token plain token-empty"],
    [["keyword"], undefined, "token keyword"],
    [["string", "char"], undefined, "token string char"],
  ])("draws a token of %o (empty: %s) by its classes alone", (types, empty, classes) => {
    const looks = codeLooks(scheme, "python");
    expect(looks.classOf(token(types, empty))).toBe(classes);
    expect(looks.styleOf(token(types, empty))).toBeUndefined();
  });

  it("keeps a style on a token whose types' order the rules would not follow", () => {
    const looks = codeLooks(scheme, "python");
    // Merged in the token's order, the builtin's colour loses to the function's.
    expect(looks.styleOf(token(["builtin", "function"]))).toEqual({ color: "#aa00aa", fontWeight: "bold" });
    // In the rules' order the same colour wins: no style needed.
    expect(looks.styleOf(token(["function", "builtin"]))).toBeUndefined();
  });
});

describe("line numbers' widths", () => {
  it.each([
    [1, "code-digits-2"],
    [99, "code-digits-2"],
    [100, "code-digits-3"],
    [10_000, "code-digits-5"],
    [123_456_789, "code-digits-7"],
  ])("%i lines: %s, which a rule sizes", (lines, cls) => {
    expect(digitsClass(digitsOf(lines))).toBe(cls);
    expect(digitsRules()).toContain(`.${cls} .code-number { width: ${cls.at(-1)}em; }`);
  });
});
