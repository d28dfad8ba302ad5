// "Appearance": always on top (applied at once), the button hints, and each
// mode's app and console themes.
import type { PlatformCapabilities } from "../../shell/commands/platform";
import { setAlwaysOnTop } from "../../shell/commands/window";
import { SelectMenu } from "../../widgets/SelectMenu";
import {
  CODING_SLOT,
  DESIGN_SLOT,
  chooseAppTheme,
  chooseCodeTheme,
  setMatchApp,
  shownCodeTheme,
  withUi,
  type ThemeSlot,
} from "../settingsEdits";
import { CODING_GROUP_ORDER, DESIGN_GROUP_ORDER, appThemeGroups, codeThemeGroups } from "../settingsOptions";
import { Field, ModeBlock, Section, defaultOf, type SectionProps } from "./fields";

type Themes = Pick<SectionProps, "working" | "defaults" | "apply">;

interface ThemeBlockLabels {
  title: string;
  suffix: string;
  consoleTitle: string;
  order: typeof CODING_GROUP_ORDER;
}

function ThemeBlock({ working, defaults, apply, slot, labels }: Themes & { slot: ThemeSlot; labels: ThemeBlockLabels }) {
  const ui = working.ui;
  const emphasised = ui.mode === slot.mode;
  const matching = !!ui[slot.match];
  return (
    <ModeBlock emphasised={emphasised}>
      <Field label={`${labels.title}${emphasised ? ` ${labels.suffix}` : ""}`}>
        <SelectMenu
          value={ui[slot.appTheme]}
          optionGroups={appThemeGroups(labels.order)}
          defaultValue={defaultOf(defaults, (d) => d.ui[slot.appTheme])}
          onChange={(v) => apply(chooseAppTheme(working, slot, v))}
        />
      </Field>
      <Field label={labels.consoleTitle} strong>
        <div style={{ display: "flex", alignItems: "center", gap: "0.571rem" }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <SelectMenu
              value={shownCodeTheme(working, slot)}
              optionGroups={codeThemeGroups(labels.order)}
              disabled={matching}
              defaultValue={defaultOf(defaults, (d) => d.ui[slot.codeTheme] ?? slot.codeFallback)}
              onChange={(v) => apply(chooseCodeTheme(working, slot, v))}
            />
          </div>
          <label className="panel-check" style={{ whiteSpace: "nowrap" }}>
            <input type="checkbox" checked={matching} onChange={(e) => apply(setMatchApp(working, slot, e.target.checked))} />
            Match App
          </label>
        </div>
      </Field>
    </ModeBlock>
  );
}

const CODING_LABELS: ThemeBlockLabels = {
  title: "Coding Mode Theme",
  suffix: "(Coding)",
  consoleTitle: "Coding Console Theme",
  order: CODING_GROUP_ORDER,
};

const DESIGN_LABELS: ThemeBlockLabels = {
  title: "System Design Mode Theme",
  suffix: "(Design)",
  consoleTitle: "Design Console Theme",
  order: DESIGN_GROUP_ORDER,
};

export function AppearanceSection({
  working,
  defaults,
  edit,
  apply,
  capabilities,
}: Pick<SectionProps, "working" | "defaults" | "edit" | "apply"> & { capabilities: PlatformCapabilities | null }) {
  const ui = working.ui;
  // The window follows at once; a later discard leaves it so.
  const alwaysOnTop = (checked: boolean) => {
    edit(withUi(working, { alwaysOnTop: checked }));
    setAlwaysOnTop(checked).catch((err) => console.error("Failed to set always on top:", err));
  };
  return (
    <Section title="Appearance">
      <div>
        <label className="panel-check">
          <input type="checkbox" checked={!!ui.alwaysOnTop} onChange={(e) => alwaysOnTop(e.target.checked)} />
          Window always on top
        </label>
        {capabilities && !capabilities.supportsAlwaysOnTop && (
          <div className="panel-note" style={{ color: "var(--theme-warning)", marginTop: "0.286rem" }}>
            Not supported on {capabilities.desktop} {capabilities.displayServer}
          </div>
        )}
      </div>
      <label className="panel-check">
        <input
          type="checkbox"
          checked={ui.showButtonHints ?? true}
          onChange={(e) => edit(withUi(working, { showButtonHints: e.target.checked }))}
        />
        Enable buttons and hot-key hints
      </label>
      <ThemeBlock working={working} defaults={defaults} apply={apply} slot={CODING_SLOT} labels={CODING_LABELS} />
      <ThemeBlock working={working} defaults={defaults} apply={apply} slot={DESIGN_SLOT} labels={DESIGN_LABELS} />
    </Section>
  );
}
