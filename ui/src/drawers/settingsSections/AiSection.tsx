// "AI Configuration": the user's own API keys and the model.
import type { KeyProvider, KeyStatusResponse } from "../../shell/commands/apiKeys";
import type { ModelsResponse } from "../../shell/commands/models";
import { SelectMenu } from "../../widgets/SelectMenu";
import { InfoTip } from "../DrawerParts";
import { KeyRow } from "../KeyRow";
import { withLlm } from "../settingsEdits";
import { MODEL_ICON_LEGEND, modelOptionGroups } from "../settingsOptions";
import { Field, Section, type SectionProps } from "./fields";

/** The key state and operations the App hands to the drawer. */
export interface ApiKeyProps {
  savedApiKey: string | null;
  savedClaudeApiKey: string | null;
  onSaveApiKey: (text: string) => void;
  onSaveClaudeApiKey: (text: string) => void;
  onDeleteApiKey: () => void;
  onDeleteClaudeApiKey: () => void;
  onRemoveBYOKKey?: (provider: KeyProvider) => void;
  isValidatingOpenAI?: boolean;
  isValidatingClaude?: boolean;
  keyStatus?: KeyStatusResponse | null;
}

const OPENAI_KEY_PREFIX = "sk-";
const ANTHROPIC_KEY_PREFIX = "sk-ant-";

const ROWS = [
  ["openai", "OpenAI API Key", "Add Custom OpenAI Key", OPENAI_KEY_PREFIX],
  ["claude", "Claude (Anthropic) API Key", "Add Custom Claude Key", ANTHROPIC_KEY_PREFIX],
] as const;

export function AiSection({
  working,
  edit,
  tips,
  toggleTip,
  models,
  keys,
}: Pick<SectionProps, "working" | "edit" | "tips" | "toggleTip"> & {
  /** The catalogue for the model selector; the selector is hidden while null. */
  models: ModelsResponse | null;
  keys: ApiKeyProps;
}) {
  const keyStatus = keys.keyStatus ?? null;
  return (
    <Section
      title="AI Configuration"
      info={
        <InfoTip title="More info" open={tips.ai} onToggle={() => toggleTip("ai")}>
          Keys are stored securely in your system keychain (macOS Keychain, Windows Credential Manager, or Linux Secret
          Service).
        </InfoTip>
      }
    >
      {ROWS.map(([provider, label, addLabel, prefix]) => (
        <KeyRow
          key={provider}
          label={label}
          addLabel={addLabel}
          keyPrefix={prefix}
          savedMask={provider === "openai" ? keys.savedApiKey : keys.savedClaudeApiKey}
          source={keyStatus ? (keyStatus[provider]?.source ?? "none") : undefined}
          isValidating={!!(provider === "openai" ? keys.isValidatingOpenAI : keys.isValidatingClaude)}
          onSave={provider === "openai" ? keys.onSaveApiKey : keys.onSaveClaudeApiKey}
          onRemove={() =>
            keys.onRemoveBYOKKey
              ? keys.onRemoveBYOKKey(provider)
              : provider === "openai"
                ? keys.onDeleteApiKey()
                : keys.onDeleteClaudeApiKey()
          }
        />
      ))}
      {models && (
        <Field
          label="AI Model"
          info={
            <InfoTip title="Icon legend" open={tips.legend} onToggle={() => toggleTip("legend")}>
              <span className="panel-tooltip-title">Icon Legend:</span>
              <span style={{ display: "grid", gridTemplateColumns: "auto 1fr", columnGap: "0.571rem" }}>
                {MODEL_ICON_LEGEND.map((l) => (
                  <span key={l.icon} style={{ display: "contents" }}>
                    <span>{l.icon}</span>
                    <span>{l.text}</span>
                  </span>
                ))}
              </span>
            </InfoTip>
          }
        >
          <SelectMenu
            value={working.llm.model}
            optionGroups={modelOptionGroups(models.models)}
            defaultValue={models.default_model}
            onChange={(v) => edit(withLlm(working, { model: v }))}
          />
        </Field>
      )}
    </Section>
  );
}
