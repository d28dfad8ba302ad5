// Pieces both drawers share: the sliding frame, the unsaved-changes dialog
// and the info buttons with their click-toggled notes.
import {
  useEffect,
  useRef,
  type HTMLAttributes,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { InfoIcon } from "../widgets/icons";
import { rem } from "../widgets/rem";
import "./drawers.css";

interface DrawerFrameProps {
  isOpen: boolean;
  title: string;
  /** Backdrop click and the "×" button. */
  onRequestClose: () => void;
  children: ReactNode;
  panelRef?: RefObject<HTMLDivElement | null>;
  /** Properties of the sliding panel element (role, key handling, …). */
  panelProps?: HTMLAttributes<HTMLDivElement>;
}

/** The left-side drawer over a fading backdrop, with a heading and a close button. */
export function DrawerFrame({ isOpen, title, onRequestClose, children, panelRef, panelProps }: DrawerFrameProps) {
  return (
    <>
      <div className={`settings-panel-backdrop${isOpen ? " visible" : ""}`} onClick={onRequestClose} />
      <div
        ref={panelRef}
        className={`settings-panel panel-drawer${isOpen ? " open" : ""}`}
        aria-hidden={!isOpen}
        inert={!isOpen}
        {...panelProps}
      >
        <div className="panel-header">
          <h2 className="panel-title">{title}</h2>
          <button type="button" className="panel-close window-close-btn" aria-label="Close" onClick={onRequestClose}>
            ×
          </button>
        </div>
        {children}
      </div>
    </>
  );
}

interface UnsavedDialogProps {
  message: string;
  onDiscard: () => void;
  onStay: () => void;
  onSave: () => void;
}

/** A modal over the whole window; takes the focus; Escape closes only the dialog. */
export function UnsavedDialog({ message, onDiscard, onStay, onSave }: UnsavedDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    onStay();
  };
  // Portalled to the page: inside the sliding drawer a fixed layer would be
  // bound to the drawer while it moves.
  return createPortal(
    <div className="panel-dialog-backdrop" onClick={(e) => e.stopPropagation()}>
      <div
        ref={box}
        className="panel-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="panel-unsaved-title"
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h3 id="panel-unsaved-title">Unsaved Changes</h3>
        <p>{message}</p>
        <div className="panel-footer-row">
          <button type="button" className="panel-btn warning" onClick={onDiscard}>
            Discard
          </button>
          <button type="button" className="panel-btn quiet" onClick={onStay}>
            Stay
          </button>
          <button type="button" className="panel-btn primary" onClick={onSave}>
            Save
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

interface DrawerFooterProps {
  dirty: boolean;
  /** Opacity of "Cancel" while there is nothing to lose. */
  cleanCancelOpacity: number;
  onCancel: () => void;
  onReset: () => void;
  resetDisabled?: boolean;
  /** "primary" (accent) or "mode-primary" (mode colour). */
  saveLook: "primary" | "mode-primary";
  onSave: () => void;
  children?: ReactNode;
}

/** "Cancel" and "Reset to Defaults" side by side, then "Save Changes" and anything further. */
export function DrawerFooter({
  dirty,
  cleanCancelOpacity,
  onCancel,
  onReset,
  resetDisabled = false,
  saveLook,
  onSave,
  children,
}: DrawerFooterProps) {
  return (
    <div className="panel-footer">
      <div className="panel-footer-row">
        <button
          type="button"
          className={`panel-btn ${dirty ? "warning" : "quiet"}`}
          style={{ opacity: dirty ? 1 : cleanCancelOpacity }}
          onClick={onCancel}
        >
          Cancel
        </button>
        <button
          type="button"
          className="panel-btn accent"
          disabled={resetDisabled}
          style={{ opacity: resetDisabled ? 0.45 : 1 }}
          onClick={onReset}
        >
          Reset to Defaults
        </button>
      </div>
      <button type="button" className={`panel-btn ${saveLook}`} disabled={!dirty} onClick={onSave}>
        Save Changes
      </button>
      {children}
    </div>
  );
}

const stop = (e: MouseEvent) => e.stopPropagation();

interface InfoTipProps {
  /** The button's title and accessible name. */
  title: string;
  open: boolean;
  onToggle: () => void;
  children: ReactNode;
  align?: "left" | "right";
}

/**
 * An info button and the note it toggles. Clicks on either do not reach the
 * drawer (which closes every note) nor a label the button sits in.
 */
export function InfoTip({ title, open, onToggle, children, align = "left" }: InfoTipProps) {
  return (
    <span className="panel-info-anchor">
      <button
        type="button"
        className="panel-info-btn"
        title={title}
        aria-label={title}
        aria-expanded={open}
        onClick={(e) => {
          e.preventDefault(); // inside a label: do not toggle its checkbox
          e.stopPropagation();
          onToggle();
        }}
      >
        <InfoIcon size={rem(14)} />
      </button>
      {open && (
        <span
          role="note"
          className={`panel-tooltip${align === "right" ? " align-right" : ""}`}
          onClick={(e) => {
            e.preventDefault();
            stop(e);
          }}
        >
          {children}
        </span>
      )}
    </span>
  );
}
