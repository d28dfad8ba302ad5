// Model ids the UI knows; a stored id outside this list is migrated at start-up.
export const KNOWN_MODEL_IDS = ["gpt-5.4", "gpt-4.1-nano", "claude-opus-4-6", "claude-sonnet-4-5", "claude-haiku-4-5"] as const;

/** The model taken when a stored one cannot be migrated (and shown before the settings load). */
export const FALLBACK_MODEL_ID = "gpt-5.4";

export function needsModelMigration(model: string | null | undefined): boolean {
  return !(KNOWN_MODEL_IDS as readonly string[]).includes(model ?? "");
}

/** The id that replaces a retired one: the back end's answer, or the fallback when it has none. */
export function migratedModelId(answer: string | null | undefined): string {
  return answer ? answer : FALLBACK_MODEL_ID;
}
