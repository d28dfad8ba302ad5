// "Account": the signed-in e-mail, Sign Out, and the answers' language.
import { CheckCircleIcon } from "../../widgets/icons";
import { withLlm } from "../settingsEdits";
import { RESPONSE_LANGUAGES } from "../settingsOptions";
import { Choice, Section, defaultOf, type SectionProps } from "./fields";

export function AccountSection({
  working,
  defaults,
  edit,
  userEmail,
  onLogout,
}: Pick<SectionProps, "working" | "defaults" | "edit"> & { userEmail: string; onLogout?: () => void }) {
  return (
    <Section title="Account">
      <div style={{ display: "flex", alignItems: "center", gap: "0.5rem" }}>
        <CheckCircleIcon color="var(--theme-success)" />
        <span style={{ color: "var(--theme-accent)", flex: 1, minWidth: 0, overflowWrap: "anywhere" }}>{userEmail}</span>
        {onLogout && (
          <button type="button" className="panel-btn quiet" style={{ flex: "none" }} onClick={() => onLogout()}>
            Sign Out
          </button>
        )}
      </div>
      <Choice
        label="Response Language"
        value={working.llm.language ?? "English"}
        options={RESPONSE_LANGUAGES}
        defaultValue={defaultOf(defaults, (d) => d.llm.language)}
        onChange={(v) => edit(withLlm(working, { language: v }))}
      />
    </Section>
  );
}
