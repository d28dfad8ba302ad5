// Theme vocabularies shared by the settings and the solution views.

export type AppThemeCategory = "dark" | "light" | "high-contrast";

export interface AppTheme {
  value: string;
  label: string;
  category: AppThemeCategory;
}

// Written to the document element's data-theme attribute.
export const APP_THEMES = [
  { value: "GruvboxSoft", label: "Gruvbox Soft", category: "dark" },
  { value: "MonokaiPro", label: "Monokai Pro", category: "dark" },
  { value: "Dracula", label: "Dracula", category: "dark" },
  { value: "OneDarkPro", label: "One Dark Pro", category: "dark" },
  { value: "Nord", label: "Nord", category: "dark" },
  { value: "GitHubDark", label: "GitHub Dark", category: "dark" },
  { value: "TokyoNight", label: "Tokyo Night", category: "dark" },
  { value: "NativeDark", label: "Native Dark", category: "dark" },
  { value: "Catppuccin", label: "Catppuccin", category: "dark" },
  { value: "SolarizedLight", label: "Solarized Light", category: "light" },
  { value: "GruvboxLight", label: "Gruvbox Light", category: "light" },
  { value: "GitHubLight", label: "GitHub Light", category: "light" },
  { value: "OneLight", label: "One Light", category: "light" },
  { value: "NordLight", label: "Nord Light", category: "light" },
  { value: "MacOSLight", label: "macOS Light", category: "light" },
  { value: "FluentLight", label: "Fluent Light", category: "light" },
  { value: "Paper", label: "Paper", category: "light" },
  { value: "QuietLight", label: "Quiet Light", category: "light" },
  { value: "HighContrastDark", label: "High Contrast Dark", category: "high-contrast" },
  { value: "HighContrastLight", label: "High Contrast Light", category: "high-contrast" },
  { value: "HighContrastYellow", label: "High Contrast Yellow", category: "high-contrast" },
  { value: "Grayscale", label: "Grayscale", category: "high-contrast" },
] as const satisfies readonly AppTheme[];

export type AppThemeKey = (typeof APP_THEMES)[number]["value"];

export interface CodeTheme {
  label: string;
  // Name of the highlighter's colour theme.
  prism: string;
  group: CodeThemeGroupLabel;
}

export type CodeThemeGroupLabel = "Light" | "Dark" | "High Contrast";

export const CODE_THEMES = {
  githubLight: { label: "GitHub Light", prism: "github", group: "Light" },
  oneLight: { label: "One Light", prism: "oneLight", group: "Light" },
  vsLight: { label: "VS Code Light", prism: "vsLight", group: "Light" },
  nightOwlLight: { label: "Night Owl Light", prism: "nightOwlLight", group: "Light" },
  gruvboxLight: { label: "Gruvbox Light", prism: "gruvboxMaterialLight", group: "Light" },
  duotoneLight: { label: "Duotone Light", prism: "duotoneLight", group: "Light" },
  jettwaveLight: { label: "Jettwave Light", prism: "jettwaveLight", group: "Light" },
  oneDark: { label: "One Dark", prism: "oneDark", group: "Dark" },
  dracula: { label: "Dracula", prism: "dracula", group: "Dark" },
  nightOwl: { label: "Night Owl", prism: "nightOwl", group: "Dark" },
  gruvboxDark: { label: "Gruvbox Dark", prism: "gruvboxMaterialDark", group: "Dark" },
  monokai: { label: "Monokai", prism: "okaidia", group: "Dark" },
  palenight: { label: "Palenight", prism: "palenight", group: "Dark" },
  oceanicNext: { label: "Oceanic Next", prism: "oceanicNext", group: "Dark" },
  vsDark: { label: "VS Code Dark", prism: "vsDark", group: "High Contrast" },
  shadesOfPurple: { label: "Shades of Purple", prism: "shadesOfPurple", group: "High Contrast" },
  synthwave: { label: "Synthwave 84", prism: "synthwave84", group: "High Contrast" },
  ultramin: { label: "Ultramin", prism: "ultramin", group: "High Contrast" },
} as const satisfies Record<string, CodeTheme>;

export type CodeThemeKey = keyof typeof CODE_THEMES;

// The code theme that "Match App" pairs with each app theme.
export const APP_TO_CODE_THEME: Readonly<Record<AppThemeKey, CodeThemeKey>> = {
  GruvboxSoft: "gruvboxDark",
  MonokaiPro: "monokai",
  Dracula: "dracula",
  OneDarkPro: "oneDark",
  Nord: "nightOwl",
  GitHubDark: "oneDark",
  TokyoNight: "palenight",
  NativeDark: "vsDark",
  Catppuccin: "palenight",
  SolarizedLight: "githubLight",
  GruvboxLight: "gruvboxLight",
  GitHubLight: "githubLight",
  OneLight: "oneLight",
  NordLight: "nightOwlLight",
  MacOSLight: "githubLight",
  FluentLight: "vsLight",
  Paper: "githubLight",
  QuietLight: "oneLight",
  HighContrastDark: "vsDark",
  HighContrastLight: "vsLight",
  HighContrastYellow: "synthwave",
  Grayscale: "ultramin",
};

export interface CodeThemeOption {
  value: CodeThemeKey;
  label: string;
}

export interface CodeThemeGroup {
  label: CodeThemeGroupLabel;
  textColor: string;
  options: CodeThemeOption[];
}

function groupOptions(group: CodeThemeGroupLabel): CodeThemeOption[] {
  return (Object.keys(CODE_THEMES) as CodeThemeKey[])
    .filter((key) => CODE_THEMES[key].group === group)
    .map((key) => ({ value: key, label: CODE_THEMES[key].label }));
}

export const CODE_THEME_GROUPS: readonly CodeThemeGroup[] = [
  { label: "Light", textColor: "var(--theme-text)", options: groupOptions("Light") },
  { label: "Dark", textColor: "var(--theme-text)", options: groupOptions("Dark") },
  { label: "High Contrast", textColor: "var(--theme-accent)", options: groupOptions("High Contrast") },
];

export interface CodeLanguage {
  // Grammar of the highlighter.
  grammar: string;
  label: string;
}

// Key order is the order of the settings' language list.
export const CODE_LANGUAGES = {
  python: { grammar: "python", label: "Python" },
  javascript: { grammar: "javascript", label: "JavaScript" },
  java: { grammar: "java", label: "Java" },
  cpp: { grammar: "cpp", label: "C++" },
  typescript: { grammar: "typescript", label: "TypeScript" },
  go: { grammar: "go", label: "Go" },
  csharp: { grammar: "csharp", label: "C#" },
  sql: { grammar: "sql", label: "SQL" },
  bash: { grammar: "bash", label: "Bash/Shell" },
  http: { grammar: "http", label: "HTTP" },
  json: { grammar: "json", label: "JSON" },
  yaml: { grammar: "yaml", label: "YAML" },
  plaintext: { grammar: "markdown", label: "Plain Text" },
} as const satisfies Record<string, CodeLanguage>;

export type CodeLanguageKey = keyof typeof CODE_LANGUAGES;
