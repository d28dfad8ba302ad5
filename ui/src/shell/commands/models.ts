// The model catalogue as the model picker sees it.
import { invoke } from "../bridge";

/** Icon names of the catalogue: quality, speed, strong coding, strong design. */
export type ModelIconName = "target" | "rocket" | "code" | "building";

export interface ModelInfo {
  id: string;
  /** "anthropic" or "openai". */
  provider: string;
  display_name: string;
  description: string;
  /** Ratings, e.g. "🎯9 · 🚀7". */
  tags: string | null;
  icons: string[];
}

export interface ModelsResponse {
  models: ModelInfo[];
  default_model: string;
  valid_model_ids: string[];
}

export function getModelsConfig(): Promise<ModelsResponse> {
  return invoke("get_models_config");
}
