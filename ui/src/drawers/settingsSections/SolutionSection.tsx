// "Solution Configuration": the mode, and each mode's answer options.
import { switchMode, withLlm, withUi } from "../settingsEdits";
import {
  CODE_LANGUAGE_OPTIONS,
  CODING_VERBOSITY_OPTIONS,
  DESIGN_LEVEL_OPTIONS,
  DESIGN_VERBOSITY_OPTIONS,
  DIAGRAM_ORIENTATION_OPTIONS,
} from "../settingsOptions";
import { Choice, ModeBlock, Section, defaultOf, type SectionProps } from "./fields";

const MODES = [
  ["coding", "Coding"],
  ["system-design", "System Design"],
] as const;

export function SolutionSection({ working, defaults, edit, apply }: Pick<SectionProps, "working" | "defaults" | "edit" | "apply">) {
  const { ui, llm } = working;
  const coding = ui.mode === "coding";
  const design = ui.mode === "system-design";
  return (
    <Section title="Solution Configuration">
      <div className="panel-modes" role="group" aria-label="Mode">
        {MODES.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            aria-pressed={ui.mode === mode}
            className={`panel-mode-btn${ui.mode === mode ? " selected" : ""}`}
            onClick={() => apply(switchMode(working, mode))}
          >
            {label}
          </button>
        ))}
      </div>
      <ModeBlock emphasised={coding}>
        <Choice
          label={`Programming Language${coding ? " (Coding)" : ""}`}
          value={ui.codeLanguage}
          options={CODE_LANGUAGE_OPTIONS}
          defaultValue={defaultOf(defaults, (d) => d.ui.codeLanguage)}
          onChange={(v) => edit(withUi(working, { codeLanguage: v }))}
        />
        <Choice
          label="Solution Verbosity"
          value={llm.codingVerbosity ?? "normal"}
          options={CODING_VERBOSITY_OPTIONS}
          defaultValue={defaultOf(defaults, (d) => d.llm.codingVerbosity)}
          onChange={(v) => edit(withLlm(working, { codingVerbosity: v }))}
        />
      </ModeBlock>
      <ModeBlock emphasised={design}>
        <Choice
          label={`System Design Level${design ? " (Design)" : ""}`}
          value={llm.designLevel ?? "Senior"}
          options={DESIGN_LEVEL_OPTIONS}
          defaultValue={defaultOf(defaults, (d) => d.llm.designLevel)}
          onChange={(v) => edit(withLlm(working, { designLevel: v }))}
        />
        <Choice
          label="Solution Verbosity"
          value={llm.designVerbosity ?? "normal"}
          options={DESIGN_VERBOSITY_OPTIONS}
          defaultValue={defaultOf(defaults, (d) => d.llm.designVerbosity)}
          onChange={(v) => edit(withLlm(working, { designVerbosity: v }))}
        />
        <Choice
          label="Diagram Orientation"
          value={llm.diagramOrientation ?? "TB"}
          options={DIAGRAM_ORIENTATION_OPTIONS}
          defaultValue={defaultOf(defaults, (d) => d.llm.diagramOrientation)}
          onChange={(v) => edit(withLlm(working, { diagramOrientation: v }))}
        />
      </ModeBlock>
    </Section>
  );
}
