// What the settings drawer offers for each choice: values as stored, labels
// as shown, grouped the way the selectors list them.
import type { ModelInfo, ModelsResponse } from "../shell/commands/models";
import type { SelectOption, SelectOptionGroup } from "../widgets/selectMenu";
import {
  APP_THEMES,
  CODE_LANGUAGES,
  CODE_THEME_GROUPS,
  type AppThemeCategory,
  type CodeLanguageKey,
  type CodeThemeGroupLabel,
} from "../themes";

export const RESPONSE_LANGUAGES: readonly SelectOption[] = [
  { value: "English", label: "🇺🇸 English" },
  { value: "Spanish", label: "🇪🇸 Spanish" },
  { value: "French", label: "🇫🇷 French" },
  { value: "German", label: "🇩🇪 German" },
  { value: "Portuguese", label: "🇧🇷 Portuguese" },
  { value: "Italian", label: "🇮🇹 Italian" },
  { value: "Dutch", label: "🇳🇱 Dutch" },
  { value: "Russian", label: "🇷🇺 Russian" },
  { value: "Chinese", label: "🇨🇳 Chinese (Simplified)" },
  { value: "Japanese", label: "🇯🇵 Japanese" },
  { value: "Korean", label: "🇰🇷 Korean" },
  { value: "Hindi", label: "🇮🇳 Hindi" },
  { value: "Arabic", label: "🇸🇦 Arabic" },
];

export const CODE_LANGUAGE_OPTIONS: readonly SelectOption[] = (Object.keys(CODE_LANGUAGES) as CodeLanguageKey[]).map(
  (key) => ({ value: key, label: CODE_LANGUAGES[key].label }),
);

export const CODING_VERBOSITY_OPTIONS: readonly SelectOption[] = [
  {
    value: "clean",
    label: "Clean: Code only",
    description: "Solution code with no inline comments. Clean output for reading.",
  },
  {
    value: "normal",
    label: "Normal: Balanced",
    description: "Key comments on complex logic. Complexity analysis included.",
  },
  {
    value: "explanatory",
    label: "Explanatory: Detailed",
    description: "Step-by-step comments throughout. Best for learning or interview walkthroughs.",
  },
];

export const DESIGN_LEVEL_OPTIONS: readonly SelectOption[] = [
  {
    value: "Junior",
    label: "Junior: Core entities only",
    description: "Working system, simply explained. Core entities, 1–2 bottlenecks, no pagination or sharding.",
  },
  {
    value: "Mid",
    label: "Mid: Production-ready",
    description: "Production-ready with explicit trade-offs. Caching, pagination, 2–3 bottlenecks.",
  },
  {
    value: "Senior",
    label: "Senior: Full scale & reliability",
    description: "Deep bottleneck ownership. CAP trade-offs, idempotency, partition key naming, 3–5 bottlenecks.",
  },
  {
    value: "Staff",
    label: "Staff: Platform thinking",
    description:
      "Org-scale design. Full data model with audit/tenancy fields, build-vs-buy, Conway's Law, cost trade-offs.",
  },
];

export const DESIGN_VERBOSITY_OPTIONS: readonly SelectOption[] = [
  {
    value: "concise",
    label: "Concise: ≤3 bullets",
    description: "Shortest output. No code comments, placeholder {…} bodies. Best for quick reference.",
  },
  {
    value: "normal",
    label: "Normal: Balanced",
    description: "One comment per entity, one comment per endpoint. Interview-ready depth.",
  },
  {
    value: "explanatory",
    label: "Explanatory: ≤7 bullets",
    description: "Comment on every field explaining design rationale. Best for learning and interview prep.",
  },
];

export const DIAGRAM_ORIENTATION_OPTIONS: readonly SelectOption[] = [
  { value: "LR", label: "LR: Left → Right" },
  { value: "TB", label: "TB: Top → Bottom" },
];

const APP_THEME_GROUP_LABEL: Record<AppThemeCategory, CodeThemeGroupLabel> = {
  dark: "Dark",
  light: "Light",
  "high-contrast": "High Contrast",
};

const groupTextColor = (label: CodeThemeGroupLabel) =>
  label === "High Contrast" ? "var(--theme-accent)" : "var(--theme-text)";

/** The app themes grouped by category, the groups in the given order. */
export function appThemeGroups(order: readonly CodeThemeGroupLabel[]): SelectOptionGroup[] {
  return order.map((label) => ({
    label,
    textColor: groupTextColor(label),
    options: APP_THEMES.filter((t) => APP_THEME_GROUP_LABEL[t.category] === label).map((t) => ({
      value: t.value,
      label: t.label,
    })),
  }));
}

/** The code themes grouped, the groups in the given order. */
export function codeThemeGroups(order: readonly CodeThemeGroupLabel[]): SelectOptionGroup[] {
  return order.map((label) => {
    const group = CODE_THEME_GROUPS.find((g) => g.label === label)!;
    return { label, textColor: group.textColor, options: group.options.map((o) => ({ ...o })) };
  });
}

/** The coding selectors list dark themes first, the design selectors light ones. */
export const CODING_GROUP_ORDER: readonly CodeThemeGroupLabel[] = ["Dark", "Light", "High Contrast"];
export const DESIGN_GROUP_ORDER: readonly CodeThemeGroupLabel[] = ["Light", "Dark", "High Contrast"];

/** Icons of the model catalogue's icon names; an unknown name has none. */
export const MODEL_ICONS: Readonly<Record<string, string>> = {
  target: "🎯",
  rocket: "🚀",
  code: "💻",
  building: "🏗️",
};

export const MODEL_ICON_LEGEND: readonly { icon: string; text: string }[] = [
  { icon: "🎯", text: "quality rating" },
  { icon: "🚀", text: "speed rating" },
  { icon: "💻", text: "strong coding" },
  { icon: "🏗️", text: "strong design" },
];

function modelIcon(name: string): string {
  return Object.prototype.hasOwnProperty.call(MODEL_ICONS, name) ? MODEL_ICONS[name] : "";
}

/** A model's second line: its icons, " — " and its description (only the description without icons). */
export function modelDescription(model: Pick<ModelInfo, "icons" | "description">): string {
  if (model.icons.length === 0) return model.description;
  return `${model.icons.map(modelIcon).join(" ")} — ${model.description}`;
}

/** One group per provider, in the order providers first appear; list order within a group. */
export function modelOptionGroups(models: ModelsResponse["models"]): SelectOptionGroup[] {
  const groups = new Map<string, SelectOptionGroup>();
  for (const model of models) {
    let group = groups.get(model.provider);
    if (!group) {
      group = { label: model.provider === "anthropic" ? "Claude" : "OpenAI", options: [] };
      groups.set(model.provider, group);
    }
    group.options.push({
      value: model.id,
      label: model.display_name,
      ...(model.tags ? { tags: model.tags } : {}),
      description: modelDescription(model),
    });
  }
  return [...groups.values()];
}
