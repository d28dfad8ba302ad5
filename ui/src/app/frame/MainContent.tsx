// The content column of the main view. Its areas (processing view, capture
// preview, selected-window card, solution panel, the full action bar) come
// with the solve flows; until then it holds the mode block.
import type { CSSProperties, ReactNode } from "react";
import type { Settings } from "../../shell/types/settings";
import { rem } from "../../widgets/rem";
import type { AppState } from "../state";

export interface ColumnLayout {
  top: number;
  side: number;
  bottom: number;
  alignTop: boolean;
}

/** Where the column sits (design pixels) for the state on screen. */
export function columnLayout(s: AppState, updateStrip: boolean): ColumnLayout {
  const solution = s.workflowState === "Solution";
  const streaming = s.workflowState === "Processing" && s.isGenerating && s.streamingContent !== "";
  return {
    top: (solution ? 44 : 48) + (updateStrip ? 28 : 0),
    side: solution || streaming ? 15 : 50,
    bottom: solution ? 35 : 50,
    alignTop: !!s.capturedImage || !!s.clipboardText || s.workflowState !== "Capture",
  };
}

export function ContentColumn({ layout, children }: { layout: ColumnLayout; children: ReactNode }) {
  const style: CSSProperties = {
    top: rem(layout.top),
    left: rem(layout.side),
    right: rem(layout.side),
    bottom: rem(layout.bottom),
    justifyContent: layout.alignTop ? "flex-start" : "center",
  };
  return (
    <main className="content-column" style={style}>
      {children}
    </main>
  );
}

/** The home view's mode switch with the window-shape hint. */
export function ModeBlock({ settings, onToggleMode }: { settings: Settings | null; onToggleMode: () => void }) {
  const coding = (settings?.ui.mode ?? "coding") === "coding";
  const hints = settings?.ui.showButtonHints ?? true;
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
          Toggle: <kbd className="mode-block__key">{settings?.hotkeys.modeToggle || "Ctrl+Alt+M"}</kbd>
        </div>
      )}
    </div>
  );
}
