// The user's own provider API keys and where each provider's key comes from.
// Key texts go to the back end only; no command answers one.
import { invoke } from "../bridge";

export type KeySource = "byok" | "subscription" | "none";
export type KeyProvider = "openai" | "claude";

export interface KeyStatusResponse {
  openai: { source: KeySource };
  claude: { source: KeySource };
}

export function getKeyStatus(): Promise<KeyStatusResponse> {
  return invoke("get_key_status");
}

/** Resolves with a non-empty value when an OpenAI key is usable (own or the account's). */
export function getApiKey(): Promise<unknown> {
  return invoke("get_api_key");
}

export function getClaudeApiKey(): Promise<unknown> {
  return invoke("get_claude_api_key");
}

export function validateOpenAIApiKey(apiKey: string): Promise<void> {
  return invoke("validate_openai_api_key", { apiKey });
}

export function validateClaudeApiKey(apiKey: string): Promise<void> {
  return invoke("validate_claude_api_key", { apiKey });
}

export function saveApiKey(apiKey: string): Promise<void> {
  return invoke("save_api_key", { apiKey });
}

export function saveClaudeApiKey(apiKey: string): Promise<void> {
  return invoke("save_claude_api_key", { apiKey });
}

export function deleteApiKey(): Promise<void> {
  return invoke("delete_api_key");
}

export function deleteClaudeApiKey(): Promise<void> {
  return invoke("delete_claude_api_key");
}

/** Deletes the user's own key of a provider; answers the key status afterwards. */
export function removeByokKey(provider: KeyProvider): Promise<KeyStatusResponse> {
  return invoke("remove_byok_key", { provider });
}
