// The App's operations behind the settings drawer's API-key rows. The App
// holds the key state; these take its setters and status helpers. No key
// text is ever kept: a known key is shown as a fixed mask.
import {
  deleteApiKey,
  deleteClaudeApiKey,
  getApiKey,
  getClaudeApiKey,
  getKeyStatus,
  removeByokKey,
  saveApiKey,
  saveClaudeApiKey,
  validateClaudeApiKey,
  validateOpenAIApiKey,
  type KeyProvider,
  type KeyStatusResponse,
} from "../shell/commands/apiKeys";

export const KEY_MASK = "•".repeat(16);

export interface KeyHost {
  setSavedApiKey(mask: string | null): void;
  setSavedClaudeApiKey(mask: string | null): void;
  setKeyStatus(status: KeyStatusResponse | null): void;
  setValidatingOpenAI(running: boolean): void;
  setValidatingClaude(running: boolean): void;
  /** The status line. */
  showInfo(message: string): void;
  /** The error dialog. */
  showErrorToast(message: string, resolution?: string): void;
}

interface ProviderKeyOps {
  presence: () => Promise<unknown>;
  validate: (apiKey: string) => Promise<void>;
  save: (apiKey: string) => Promise<void>;
  delete: () => Promise<void>;
  setSaved: (host: KeyHost, mask: string | null) => void;
  setValidating: (host: KeyHost, running: boolean) => void;
  text: {
    loadFailed: string;
    empty: string;
    validating: string;
    saved: string;
    validationFailed: string;
    removedForSubscription: string;
    removed: string;
    deleted: string;
    deleteFailed: string;
  };
}

const PROVIDERS: Record<KeyProvider, ProviderKeyOps> = {
  openai: {
    presence: getApiKey,
    validate: validateOpenAIApiKey,
    save: saveApiKey,
    delete: deleteApiKey,
    setSaved: (host, mask) => host.setSavedApiKey(mask),
    setValidating: (host, running) => host.setValidatingOpenAI(running),
    text: {
      loadFailed: "Failed to load API key:",
      empty: "Please enter an API key",
      validating: "Validating OpenAI API key...",
      saved: "OpenAI API key validated and saved securely",
      validationFailed: "OpenAI API Key Validation Failed",
      removedForSubscription: "Your OpenAI key removed. Subscription key is now active.",
      removed: "OpenAI API key removed.",
      deleted: "API key deleted from keychain",
      deleteFailed: "Error deleting API key: ",
    },
  },
  claude: {
    presence: getClaudeApiKey,
    validate: validateClaudeApiKey,
    save: saveClaudeApiKey,
    delete: deleteClaudeApiKey,
    setSaved: (host, mask) => host.setSavedClaudeApiKey(mask),
    setValidating: (host, running) => host.setValidatingClaude(running),
    text: {
      loadFailed: "Failed to load Claude API key:",
      empty: "Please enter a Claude API key",
      validating: "Validating Claude API key...",
      saved: "Claude API key validated and saved securely",
      validationFailed: "Claude API Key Validation Failed",
      removedForSubscription: "Your Claude key removed. Subscription key is now active.",
      removed: "Claude API key removed.",
      deleted: "Claude API key deleted from keychain",
      deleteFailed: "Error deleting Claude API key: ",
    },
  },
};

const isPresent = (answer: unknown) =>
  answer !== null && answer !== undefined && answer !== false && answer !== "";

/** Reads where each provider's key comes from. */
export async function loadKeyStatus(host: KeyHost): Promise<void> {
  try {
    host.setKeyStatus(await getKeyStatus());
  } catch (err) {
    console.error("Failed to load key status:", err);
  }
}

/** Whether a key of the provider is known (only the presence of the answer is used), then the status. */
export async function loadKeyPresence(provider: KeyProvider, host: KeyHost): Promise<void> {
  const ops = PROVIDERS[provider];
  try {
    ops.setSaved(host, isPresent(await ops.presence()) ? KEY_MASK : null);
  } catch (err) {
    console.error(ops.text.loadFailed, err);
    ops.setSaved(host, null);
  }
  await loadKeyStatus(host);
}

/** Validates the typed key (trimmed) with the provider, then stores it. */
export async function saveKey(provider: KeyProvider, typed: string, host: KeyHost): Promise<void> {
  const ops = PROVIDERS[provider];
  const apiKey = typed.trim();
  if (!apiKey) {
    host.showInfo(ops.text.empty);
    return;
  }
  ops.setValidating(host, true);
  host.showInfo(ops.text.validating);
  try {
    await ops.validate(apiKey);
    await ops.save(apiKey);
    ops.setSaved(host, KEY_MASK);
    host.showInfo(ops.text.saved);
    await loadKeyStatus(host);
  } catch (err) {
    host.showErrorToast(`${ops.text.validationFailed}: ${String(err)}`);
  } finally {
    ops.setValidating(host, false);
  }
}

/** Removes the user's own key of a provider; the answer is the new key status. */
export async function removeOwnKey(provider: KeyProvider, host: KeyHost): Promise<void> {
  const ops = PROVIDERS[provider];
  try {
    const status = await removeByokKey(provider);
    host.setKeyStatus(status);
    ops.setSaved(host, null);
    host.showInfo(status?.[provider]?.source === "subscription" ? ops.text.removedForSubscription : ops.text.removed);
  } catch (err) {
    host.showInfo(`Error removing key: ${String(err)}`);
  }
}

/** Deletes the stored key of a provider (the older path, without the status answer). */
export async function deleteKey(provider: KeyProvider, host: KeyHost): Promise<void> {
  const ops = PROVIDERS[provider];
  try {
    await ops.delete();
    ops.setSaved(host, null);
    host.showInfo(ops.text.deleted);
    await loadKeyStatus(host);
  } catch (err) {
    host.showInfo(`${ops.text.deleteFailed}${String(err)}`);
  }
}

/** The operations with the App's names, bound to its state. */
export function keyOperations(host: KeyHost) {
  return {
    loadKeyStatus: () => loadKeyStatus(host),
    loadOpenAIKeyPresence: () => loadKeyPresence("openai", host),
    loadClaudeKeyPresence: () => loadKeyPresence("claude", host),
    saveOpenAIKey: (text: string) => saveKey("openai", text, host),
    saveClaudeKey: (text: string) => saveKey("claude", text, host),
    removeOwnKey: (provider: KeyProvider) => removeOwnKey(provider, host),
    deleteOpenAIKey: () => deleteKey("openai", host),
    deleteClaudeKey: () => deleteKey("claude", host),
  };
}
