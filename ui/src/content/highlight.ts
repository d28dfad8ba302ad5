// The highlighter: prism-react-renderer's Prism with the grammars it lacks,
// and the code colour themes by our keys.
import "./prismGlobal";
import "prismjs/components/prism-java";
import "prismjs/components/prism-csharp";
import "prismjs/components/prism-bash";
import "prismjs/components/prism-http";
import { Prism, themes, type PrismTheme } from "prism-react-renderer";
import { CODE_LANGUAGES, CODE_THEMES } from "../themes";

export { Prism };

const FALLBACK_THEME = "oneDark";

export function codeTheme(key: string): PrismTheme {
  const name = Object.hasOwn(CODE_THEMES, key)
    ? CODE_THEMES[key as keyof typeof CODE_THEMES].prism
    : CODE_THEMES[FALLBACK_THEME].prism;
  return themes[name as keyof typeof themes];
}

/** The grammar for a language key; plain text, and any unknown key, read as Markdown. */
export function grammarName(language: string): string {
  return Object.hasOwn(CODE_LANGUAGES, language)
    ? CODE_LANGUAGES[language as keyof typeof CODE_LANGUAGES].grammar
    : CODE_LANGUAGES.plaintext.grammar;
}
