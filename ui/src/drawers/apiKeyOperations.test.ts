import { beforeEach, describe, expect, it, vi } from "vitest";
import * as keys from "../shell/commands/apiKeys";
import { KEY_MASK, keyOperations, type KeyHost } from "./apiKeyOperations";

vi.mock("../shell/commands/apiKeys");
const cmd = vi.mocked(keys);

const status = (openai: keys.KeySource, claude: keys.KeySource): keys.KeyStatusResponse => ({
  openai: { source: openai },
  claude: { source: claude },
});

function host() {
  const log: unknown[][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      log.push([name, ...args]);
  const h: KeyHost = {
    setSavedApiKey: record("savedApiKey"),
    setSavedClaudeApiKey: record("savedClaudeApiKey"),
    setKeyStatus: record("keyStatus"),
    setValidatingOpenAI: record("validatingOpenAI"),
    setValidatingClaude: record("validatingClaude"),
    showInfo: record("info"),
    showErrorToast: record("errorToast"),
  };
  return { ops: keyOperations(h), log };
}

beforeEach(() => {
  vi.resetAllMocks();
  vi.spyOn(console, "error").mockImplementation(() => {});
  cmd.getKeyStatus.mockResolvedValue(status("byok", "none"));
});

describe("saving a key", () => {
  it("trims, validates, stores, masks and reloads the status", async () => {
    const { ops, log } = host();
    await ops.saveOpenAIKey("  sk-abc  ");
    expect(cmd.validateOpenAIApiKey).toHaveBeenCalledWith("sk-abc");
    expect(cmd.saveApiKey).toHaveBeenCalledWith("sk-abc");
    expect(cmd.validateOpenAIApiKey.mock.invocationCallOrder[0]).toBeLessThan(cmd.saveApiKey.mock.invocationCallOrder[0]);
    expect(log).toEqual([
      ["validatingOpenAI", true],
      ["info", "Validating OpenAI API key..."],
      ["savedApiKey", KEY_MASK],
      ["info", "OpenAI API key validated and saved securely"],
      ["keyStatus", status("byok", "none")],
      ["validatingOpenAI", false],
    ]);
    expect(KEY_MASK).toBe("••••••••••••••••");
  });

  it.each([
    ["validation", "validateClaudeApiKey", "Invalid or revoked API key. Please check your Claude API key."],
    ["storage", "saveClaudeApiKey", "Failed to save Claude API key: disk full"],
  ] as const)("a %s failure opens the dialog and sets no mask", async (_, failing, error) => {
    cmd[failing].mockRejectedValue(error);
    const { ops, log } = host();
    await ops.saveClaudeKey("sk-ant-key");
    expect(log).toEqual([
      ["validatingClaude", true],
      ["info", "Validating Claude API key..."],
      ["errorToast", `Claude API Key Validation Failed: ${error}`],
      ["validatingClaude", false],
    ]);
  });

  it.each([
    ["saveOpenAIKey", "Please enter an API key"],
    ["saveClaudeKey", "Please enter a Claude API key"],
  ] as const)("%s of a blank text asks for a key and calls nothing", async (op, message) => {
    const { ops, log } = host();
    await ops[op](" \t ");
    expect(log).toEqual([["info", message]]);
    expect(cmd.validateOpenAIApiKey).not.toHaveBeenCalled();
    expect(cmd.validateClaudeApiKey).not.toHaveBeenCalled();
  });
});

describe("removing and deleting", () => {
  it.each([
    ["openai", status("subscription", "none"), "savedApiKey", "Your OpenAI key removed. Subscription key is now active."],
    ["openai", status("none", "byok"), "savedApiKey", "OpenAI API key removed."],
    ["claude", status("none", "subscription"), "savedClaudeApiKey", "Your Claude key removed. Subscription key is now active."],
    ["claude", status("byok", "none"), "savedClaudeApiKey", "Claude API key removed."],
  ] as const)("remove %s answering %j", async (provider, answer, mask, message) => {
    cmd.removeByokKey.mockResolvedValue(answer);
    const { ops, log } = host();
    await ops.removeOwnKey(provider);
    expect(cmd.removeByokKey).toHaveBeenCalledWith(provider);
    expect(log).toEqual([["keyStatus", answer], [mask, null], ["info", message]]);
  });

  it("a failed removal only reports it", async () => {
    cmd.removeByokKey.mockRejectedValue("keychain locked");
    const { ops, log } = host();
    await ops.removeOwnKey("claude");
    expect(log).toEqual([["info", "Error removing key: keychain locked"]]);
  });

  it.each([
    ["deleteOpenAIKey", "deleteApiKey", "savedApiKey", "API key deleted from keychain", "Error deleting API key: "],
    ["deleteClaudeKey", "deleteClaudeApiKey", "savedClaudeApiKey", "Claude API key deleted from keychain", "Error deleting Claude API key: "],
  ] as const)("%s", async (op, command, mask, done, failed) => {
    const { ops, log } = host();
    await ops[op]();
    expect(log).toEqual([[mask, null], ["info", done], ["keyStatus", status("byok", "none")]]);
    cmd[command].mockRejectedValue("nope");
    const second = host();
    await second.ops[op]();
    expect(second.log).toEqual([["info", `${failed}nope`]]);
  });
});

describe("loading", () => {
  it.each([
    [true, KEY_MASK],
    ["sk-…", KEY_MASK],
    ["", null],
    [null, null],
  ])("an answer %j gives the mask %j, then the status", async (answer, mask) => {
    cmd.getApiKey.mockResolvedValue(answer);
    const { ops, log } = host();
    await ops.loadOpenAIKeyPresence();
    expect(log).toEqual([["savedApiKey", mask], ["keyStatus", status("byok", "none")]]);
  });

  it("failed reads leave no mask and no status, with a console line", async () => {
    cmd.getClaudeApiKey.mockRejectedValue("No Claude API key found");
    cmd.getKeyStatus.mockRejectedValue("busy");
    const { ops, log } = host();
    await ops.loadClaudeKeyPresence();
    expect(log).toEqual([["savedClaudeApiKey", null]]);
    expect(console.error).toHaveBeenCalledWith("Failed to load Claude API key:", "No Claude API key found");
    expect(console.error).toHaveBeenCalledWith("Failed to load key status:", "busy");
  });
});
