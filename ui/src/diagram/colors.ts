// The app theme's colours as the diagrams need them, read afresh for every
// render so a picture follows the current theme.

export interface ThemeColors {
  bg: string;
  bgSecondary: string;
  bgHighlight: string;
  surface: string;
  text: string;
  textSecondary: string;
  accent: string;
  border: string;
  success: string;
  info: string;
  warning: string;
  danger: string;
  onSemantic: string;
}

const VARIABLES: readonly [Exclude<keyof ThemeColors, "onSemantic">, string, string][] = [
  ["bg", "--theme-bg", "#1d2021"],
  ["bgSecondary", "--theme-bg-secondary", "#282828"],
  ["bgHighlight", "--theme-bg-highlight", "#504945"],
  ["surface", "--theme-surface", "#504945"],
  ["text", "--theme-text", "#ebdbb2"],
  ["textSecondary", "--theme-text-secondary", "#a89984"],
  ["accent", "--theme-accent", "#d3869b"],
  ["border", "--theme-border", "#504945"],
  ["success", "--theme-success", "#b8bb26"],
  ["info", "--theme-info", "#83a598"],
  ["warning", "--theme-warning", "#fe8019"],
  ["danger", "--theme-danger", "#fb4934"],
];

export function readThemeColors(root: Element = document.documentElement): ThemeColors {
  const style = getComputedStyle(root);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  const colors = Object.fromEntries(VARIABLES.map(([key, name, fallback]) => [key, read(name, fallback)])) as Omit<
    ThemeColors,
    "onSemantic"
  >;
  return { ...colors, onSemantic: read("--theme-on-semantic", colors.text) };
}
