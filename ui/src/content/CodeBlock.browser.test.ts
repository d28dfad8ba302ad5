import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CSSProperties } from "react";
import { openPage, type PageSession } from "../../test/harness/browser";
import { CODE_THEMES } from "../themes";
import { createCodeRows } from "./codeRows";
import { codeTheme, grammarName } from "./highlight";

let s: PageSession;

beforeAll(async () => {
  s = await openPage({ viewport: { width: 900, height: 700 } });
});

afterAll(async () => {
  await s.close();
});

const SAMPLES = {
  python: 'import os\n\n@cache\ndef f(n: int) -> str:\n    """Doc."""\n    return f"{n!r}" + str(len(os.sep)) if n > 0 else None  # note\n\nclass A(B):\n    pass\n',
  java: 'import java.util.*;\n\n@Override\npublic final class A<T> extends B {\n    private static int n = 0x1F;\n    /** Doc. */\n    String s() { return "x" + \'c\' + n; }\n}\n',
};

// What a scheme asks of a token: its types' styles merged in its own order.
function meaning(theme: string, language: string, types: string[], empty?: boolean): CSSProperties {
  const scheme = codeTheme(theme);
  const style: CSSProperties = empty ? { display: "inline-block" } : {};
  if (types.length === 1 && types[0] === "plain") return style;
  for (const type of types)
    for (const rule of scheme.styles)
      if (rule.types.includes(type) && (!rule.languages || rule.languages.includes(language))) Object.assign(style, rule.style);
  return style;
}

const PROPS = ["color", "fontStyle", "fontWeight", "textDecorationLine", "opacity", "backgroundColor", "display"] as const;

describe("CodeBlock's looks in the browser", () => {
  it.each(Object.keys(CODE_THEMES).flatMap((theme) => Object.keys(SAMPLES).map((language) => [theme, language])))(
    "draws %s %s as the scheme says, with no style attribute on rows or plain tokens",
    async (theme, language) => {
      const code = SAMPLES[language as keyof typeof SAMPLES];
      await s.mount("content/CodeBlock", "CodeBlock", { code, language, theme, showLineNumbers: true });
      await s.page.locator(".token-line").first().waitFor();
      const grammar = grammarName(language);
      const tokens = createCodeRows(grammar)(code.trim())
        .chunks.flatMap((c) => c.rows.flat())
        .map((t) => meaning(theme, grammar, t.types, t.empty));
      // Each token next to a span styled as the scheme asks: the page must compute the same.
      const differences = await s.page.evaluate(
        ({ tokens, props }) => {
          const els = [...document.querySelectorAll<HTMLElement>(".token-line .token")];
          if (els.length !== tokens.length) return [`${els.length} tokens drawn, ${tokens.length} expected`];
          const out: string[] = [];
          els.forEach((el, i) => {
            const ref = document.createElement("span");
            Object.assign(ref.style, tokens[i]);
            el.parentElement!.appendChild(ref);
            const [a, b] = [getComputedStyle(el), getComputedStyle(ref)];
            for (const p of props) if (a[p] !== b[p]) out.push(`${el.className} "${el.textContent}": ${p} ${a[p]} ≠ ${b[p]}`);
            ref.remove();
          });
          return out;
        },
        { tokens: tokens as Record<string, string>[], props: PROPS },
      );
      expect(differences).toEqual([]);
      expect(await s.page.locator(".token-line[style], .token-line .code-number[style], .token.plain[style]").count()).toBe(0);
    },
  );
});
