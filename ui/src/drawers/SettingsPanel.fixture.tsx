// The settings drawer with the App's key state and operations around it, for
// browser tests: status texts and the error dialog are written out as text.
import { useMemo, useState } from "react";
import type { KeyStatusResponse } from "../shell/commands/apiKeys";
import type { Settings } from "../shell/types/settings";
import { keyOperations, type KeyHost } from "./apiKeyOperations";
import { SettingsPanel } from "./SettingsPanel";

export function SettingsWithKeys({ settings, savedApiKey = null }: { settings: Settings; savedApiKey?: string | null }) {
  const [saved, setSaved] = useState<string | null>(savedApiKey);
  const [savedClaude, setSavedClaude] = useState<string | null>(null);
  const [keyStatus, setKeyStatus] = useState<KeyStatusResponse | null>(null);
  const [validatingOpenAI, setValidatingOpenAI] = useState(false);
  const [validatingClaude, setValidatingClaude] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");
  const ops = useMemo(() => {
    const host: KeyHost = {
      setSavedApiKey: setSaved,
      setSavedClaudeApiKey: setSavedClaude,
      setKeyStatus,
      setValidatingOpenAI,
      setValidatingClaude,
      showInfo: setStatus,
      showErrorToast: setError,
    };
    return keyOperations(host);
  }, []);
  return (
    <>
      <div data-testid="status">{status}</div>
      <div data-testid="error">{error}</div>
      <button
        type="button"
        style={{ position: "fixed", right: 8, bottom: 8, zIndex: 30000 }}
        onClick={() => void ops.loadKeyStatus()}
      >
        load key status
      </button>
      <SettingsPanel
        isOpen
        onClose={() => {}}
        settings={settings}
        onSettingsChange={() => {}}
        onPreviewAppTheme={() => {}}
        onPreviewCodeTheme={() => {}}
        savedApiKey={saved}
        savedClaudeApiKey={savedClaude}
        onSaveApiKey={ops.saveOpenAIKey}
        onSaveClaudeApiKey={ops.saveClaudeKey}
        onDeleteApiKey={ops.deleteOpenAIKey}
        onDeleteClaudeApiKey={ops.deleteClaudeKey}
        onRemoveBYOKKey={ops.removeOwnKey}
        isValidatingOpenAI={validatingOpenAI}
        isValidatingClaude={validatingClaude}
        keyStatus={keyStatus}
      />
    </>
  );
}
