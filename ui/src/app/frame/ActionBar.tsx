// The buttons under the content: the mode switch on the home view, the
// Solve group while capturing or processing, the Debug or Enhance group
// under a solution, and the key line. With button hints off only the mode
// switch stays; the hotkeys remain.
import "./frame.css";
import type { ReactNode } from "react";
import type { Hotkeys, Settings } from "../../shell/types/settings";
import type { FlowOperations } from "../../flows";
import { HotkeyHint } from "../../solution/HotkeyHint";
import type { ActionBridge } from "../hotkeyDispatcher";
import { MAX_ITERATIONS, isCodingSolution, isSystemDesignSolution, type AppState } from "../../model/state";

type HotkeyName = keyof Hotkeys;

// The default of each accelerator a hint shows when the settings hold none.
const DEFAULT_KEYS: Partial<Record<HotkeyName, string>> = {
  modeToggle: "Ctrl+Alt+M",
  captureWindow: "Ctrl+Alt+W",
  captureFull: "Ctrl+Alt+F",
  captureClipboard: "Ctrl+Alt+C",
  reset: "Ctrl+Alt+R",
  scrollUp: "Ctrl+Alt+K",
  scrollDown: "Ctrl+Alt+J",
  scrollLeft: "Ctrl+Alt+H",
  scrollRight: "Ctrl+Alt+L",
  fontUp: "Ctrl+Alt+=",
  fontDown: "Ctrl+Alt+-",
  diagramOrientationToggle: "Ctrl+Alt+O",
  moveWindowLeft: "Ctrl+Alt+Left",
  moveWindowRight: "Ctrl+Alt+Right",
  moveWindowUp: "Ctrl+Alt+Up",
  moveWindowDown: "Ctrl+Alt+Down",
};

function accelerator(settings: Settings | null, name: HotkeyName): string {
  return settings?.hotkeys?.[name] || DEFAULT_KEYS[name] || "";
}

/** The flows the buttons start, with the mode switch, the window picker and reset. */
export type ActionBarOperations = Omit<FlowOperations, "startDemo" | "copyAllAsMarkdown"> &
  Pick<ActionBridge, "toggleMode" | "openWindowPicker" | "resetSession">;

export type ActionBarState = Pick<
  AppState,
  "workflowState" | "extractionFailed" | "generatedSolution" | "iterationCount" | "selectedWindow" | "settings"
>;

/** The home view's mode switch with the window-shape hint. */
function ModeBlock({ settings, hints, onToggleMode }: { settings: Settings | null; hints: boolean; onToggleMode: () => void }) {
  const coding = (settings?.ui.mode ?? "coding") === "coding";
  return (
    <div className="mode-block">
      <div className="mode-block__hint">
        {coding ? (
          <>
            <span className="mode-block__arrows">▲▲▲</span>
            <span>
              <strong>Taller window</strong> recommended for Coding Mode
            </span>
            <span className="mode-block__arrows">▼▼▼</span>
          </>
        ) : (
          <span className="mode-block__row">
            <span className="mode-block__arrows">◀◀◀</span>
            <span>
              <strong>Wider window</strong> recommended for System-Design Mode
            </span>
            <span className="mode-block__arrows">▶▶▶</span>
          </span>
        )}
      </div>
      <button type="button" className="embossed-btn embossed-btn-primary mode-block__button" onClick={onToggleMode}>
        {coding ? "Coding" : "System Design"}
      </button>
      {hints && (
        <div className="mode-block__toggle">
          Toggle: <HotkeyHint hotkey={accelerator(settings, "modeToggle")} />
        </div>
      )}
    </div>
  );
}

function Group({ legend, className, children }: { legend: string; className?: string; children: ReactNode }) {
  return (
    <div className={`action-group${className ? ` ${className}` : ""}`} role="group" aria-label={legend}>
      <span className="action-group__legend">{legend}</span>
      <div className="action-group__buttons">{children}</div>
    </div>
  );
}

interface KeyButtonProps {
  label: string;
  hotkey: string;
  onClick: () => void;
  outlined?: boolean;
  disabled?: boolean;
  className?: string;
  hintColor?: string;
}

function KeyButton({ label, hotkey, onClick, outlined, disabled, className, hintColor }: KeyButtonProps) {
  return (
    <button
      type="button"
      className={`embossed-btn action-button${outlined ? " action-button--outlined" : ""}${className ? ` ${className}` : ""}`}
      onClick={onClick}
      disabled={disabled}
    >
      {label} <HotkeyHint hotkey={hotkey} plain color={hintColor} />
    </button>
  );
}

function ResetButton({ settings, onReset, className }: { settings: Settings | null; onReset: () => void; className: string }) {
  return (
    <KeyButton
      label="Reset"
      hotkey={accelerator(settings, "reset")}
      onClick={onReset}
      className={`action-button--reset ${className}`}
      hintColor="var(--theme-warning)"
    />
  );
}

function Keys({ settings, names, separator }: { settings: Settings | null; names: HotkeyName[]; separator: string }) {
  return (
    <>
      {names.map((name, i) => (
        <span key={name}>
          {i > 0 && separator}
          <HotkeyHint hotkey={accelerator(settings, name)} />
        </span>
      ))}
    </>
  );
}

const Bar = () => <span className="key-line__bar">|</span>;

/** The keys that act on a shown solution: scrolling, font size, diagram direction, moving the window. */
export function KeyLine({ settings, design }: { settings: Settings | null; design: boolean }) {
  return (
    <div className="key-line">
      Scroll: <Keys settings={settings} names={["scrollUp", "scrollDown", "scrollLeft", "scrollRight"]} separator=", " />
      <Bar />
      Font: <Keys settings={settings} names={["fontUp", "fontDown"]} separator=" / " />
      {design && (
        <>
          <Bar />
          Diagram: <Keys settings={settings} names={["diagramOrientationToggle"]} separator="" />
        </>
      )}
      <Bar />
      Move: <Keys settings={settings} names={["moveWindowLeft", "moveWindowRight", "moveWindowUp", "moveWindowDown"]} separator=", " />
    </div>
  );
}

export function ActionBar({ state, ops }: { state: ActionBarState; ops: ActionBarOperations }) {
  const { workflowState, settings, selectedWindow } = state;
  const hints = settings?.ui.showButtonHints ?? true;
  const solution = workflowState === "Solution" ? state.generatedSolution : null;
  const windowAction = (flow: () => void) => (selectedWindow ? flow : ops.openWindowPicker);
  const locked = state.iterationCount >= MAX_ITERATIONS;
  const key = (name: HotkeyName) => accelerator(settings, name);

  const passBlock = (legend: "Debug" | "Enhance", screen: () => void, window: () => void, clipboard: () => void) => (
    <div className="pass-block">
      <div className="pass-block__row">
        <Group legend={legend} className="action-group--pass">
          <KeyButton label="Fullscreen" hotkey={key("captureFull")} onClick={screen} disabled={locked} className="action-button--small" />
          <KeyButton label="Window" hotkey={key("captureWindow")} onClick={windowAction(window)} disabled={locked} className="action-button--small" />
          <KeyButton label="Clipboard" hotkey={key("captureClipboard")} onClick={clipboard} disabled={locked} className="action-button--small" />
        </Group>
        <ResetButton settings={settings} onReset={ops.resetSession} className="action-button--reset-side" />
      </div>
      <KeyLine settings={settings} design={legend === "Enhance"} />
    </div>
  );

  return (
    <div className="action-bar">
      {workflowState === "Capture" && !state.extractionFailed && (
        <ModeBlock settings={settings} hints={hints} onToggleMode={ops.toggleMode} />
      )}
      {hints && (workflowState === "Capture" || workflowState === "Processing") && (
        <div className="solve-block">
          <Group legend="Solve">
            <KeyButton label="Window" hotkey={key("captureWindow")} onClick={windowAction(ops.solveSelectedWindow)} outlined />
            <KeyButton label="Fullscreen" hotkey={key("captureFull")} onClick={ops.captureScreenAndGenerate} />
            <KeyButton label="Clipboard" hotkey={key("captureClipboard")} onClick={ops.captureClipboardAndGenerate} outlined />
          </Group>
          <ResetButton settings={settings} onReset={ops.resetSession} className="action-button--reset-below" />
        </div>
      )}
      {hints && isCodingSolution(solution) &&
        passBlock("Debug", ops.debugFromScreen, ops.debugSelectedWindow, ops.debugFromClipboard)}
      {hints && isSystemDesignSolution(solution) &&
        passBlock("Enhance", ops.enhanceFromScreen, ops.enhanceSelectedWindow, ops.enhanceFromClipboard)}
    </div>
  );
}
