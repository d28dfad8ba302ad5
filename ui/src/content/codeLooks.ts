// A code scheme's looks for one language as style rules under one class, so
// that a highlighted row and its tokens carry class names only: the page
// styles thousands of rows from a few rules instead of parsing a style
// attribute on every token. Where the rules' cascade would give a token
// other looks than merging its types' styles in order (two of its types set
// one property), that token keeps an inline style with the merged looks.
import type { CSSProperties } from "react";
import type { PrismTheme, Token } from "prism-react-renderer";

type Style = Record<string, string | number | undefined>;

export interface CodeLooks {
  /** The class that scopes the rules: set on the code's `pre`. */
  className: string;
  /** The rules, for one style element. */
  css: string;
  /** A token's class names. */
  classOf(token: Token): string;
  /** The inline style a token needs where the rules' cascade differs from its merged looks. */
  styleOf(token: Token): CSSProperties | undefined;
}

/** Line numbers are as wide as the most digits there is a rule for. */
export const MOST_DIGITS = 7;

/** How many digits the line numbers of `lines` lines are given room for. */
export const digitsOf = (lines: number) => Math.min(MOST_DIGITS, Math.max(2, String(lines).length));

/** The class that sizes line numbers of `digits` digits (on a chunk of rows). */
export const digitsClass = (digits: number) => `code-digits-${digits}`;

/** The rules behind `digitsClass`: one width per count of digits. */
export function digitsRules(): string {
  const rules: string[] = [];
  for (let n = 2; n <= MOST_DIGITS; n++) rules.push(`.code-digits-${n} .code-number { width: ${n}em; }`);
  return rules.join("\n");
}

const kebab = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
// Prism's type names are words with dashes; anything else is escaped.
const escapeClass = (name: string) => name.replace(/[^\w-]/g, (c) => `\\${c}`);

function declarations(style: Style): string {
  return Object.entries(style)
    .filter(([, v]) => v !== undefined && v !== "")
    .map(([k, v]) => `${kebab(k)}: ${v};`)
    .join(" ");
}

const looksCache = new Map<PrismTheme, Map<string, CodeLooks>>();
let nextLook = 0;

/** The looks of `scheme` for `language`: one object per pair, so its class is stable. */
export function codeLooks(scheme: PrismTheme, language: string): CodeLooks {
  let byLanguage = looksCache.get(scheme);
  if (!byLanguage) looksCache.set(scheme, (byLanguage = new Map()));
  let looks = byLanguage.get(language);
  if (!looks) byLanguage.set(language, (looks = build(scheme, language, `code-look-${nextLook++}`)));
  return looks;
}

function build(scheme: PrismTheme, language: string, className: string): CodeLooks {
  // Each type's style, merged in the scheme's order; the rules follow the order
  // in which the types first appear.
  const dict = new Map<string, Style>();
  for (const { types, style, languages } of scheme.styles) {
    if (languages && !languages.includes(language)) continue;
    for (const type of types) dict.set(type, { ...dict.get(type), ...(style as Style) });
  }
  const plain: Style = { ...(scheme.plain as Style), backgroundColor: undefined, background: undefined };
  const rules = [`.${className} .token-line { ${declarations(plain)} }`];
  const ruled: string[] = [];
  for (const [type, style] of dict) {
    // A token of the plain type alone draws as its row.
    if (type === "plain") continue;
    ruled.push(type);
    rules.push(`.${className} .token.${escapeClass(type)} { ${declarations(style)} }`);
  }
  const order = new Map(ruled.map((t, i) => [t, i]));

  const inline = new Map<string, CSSProperties | undefined>();
  const styleFor = (types: string[]): CSSProperties | undefined => {
    const key = types.join(" ");
    if (inline.has(key)) return inline.get(key);
    const merged: Style = Object.assign({}, ...types.map((t) => dict.get(t)));
    // What the rules give: for each property, the last rule among the token's types.
    const cascaded: Style = Object.assign(
      {},
      ...types
        .filter((t) => order.has(t))
        .sort((a, b) => order.get(a)! - order.get(b)!)
        .map((t) => dict.get(t)),
    );
    const same = types.length === 1 || Object.keys(merged).every((k) => merged[k] === cascaded[k]);
    const result = same ? undefined : (merged as CSSProperties);
    inline.set(key, result);
    return result;
  };

  return {
    className,
    css: rules.join("\n"),
    classOf: ({ types, empty }) => (empty ? `token ${types.join(" ")} token-empty` : `token ${types.join(" ")}`),
    styleOf: ({ types }) => (types.length === 1 && types[0] === "plain" ? undefined : styleFor(types)),
  };
}
