// The frame's notices: update strip, status line, error dialog, hotkey
// conflict banner and the privacy overlay.
import { useEffect, useRef } from "react";
import { DOWNLOADS_URL, openDownloadsPage } from "../../platform/links";
import { isNewerVersion } from "../../platform/version";
import type { ErrorToast as Toast, JobType, StatusKind } from "../../model/state";

export const UPDATE_STRIP_HEIGHT_PX = 28;

/** The update strip shows for a known running version (not 0.0.0) older than the latest, until dismissed. */
export function updateStripShown(appVersion: string | null, latestVersion: string | null, dismissed: boolean): boolean {
  return !!appVersion && appVersion !== "0.0.0" && !!latestVersion && isNewerVersion(appVersion, latestVersion) && !dismissed;
}

export function UpdateNotice({ latestVersion, onDismiss }: { latestVersion: string; onDismiss: () => void }) {
  return (
    <div role="status" className="update-notice">
      <span>
        Update available: <strong>v{latestVersion}</strong>
        {" · "}
        <a
          href={DOWNLOADS_URL}
          onClick={(e) => {
            e.preventDefault();
            openDownloadsPage();
          }}
        >
          Download
        </a>
      </span>
      <button type="button" aria-label="Dismiss update notification" onClick={onDismiss}>
        ✕
      </button>
    </div>
  );
}

/** The progress note after the status text while an answer streams. */
export function progressNote(
  streamed: number,
  jobType: JobType | null,
  previousSize: number | null,
): { percent: number } | { kilobytes: number } {
  if ((jobType === "debug" || jobType === "enhance") && previousSize) {
    return { percent: Math.min(95, Math.round((streamed / (previousSize * 1.25)) * 100)) };
  }
  return { kilobytes: Math.round(streamed / 1024) };
}

export interface StatusLineProps {
  message: string;
  kind: StatusKind;
  isGenerating: boolean;
  isExtracting: boolean;
  streamed: number;
  jobType: JobType | null;
  previousSize: number | null;
}

export function StatusLine(p: StatusLineProps) {
  const generatingLook = p.kind === "warning" && p.isGenerating && !p.isExtracting;
  const progress = p.isGenerating && p.streamed > 0 ? progressNote(p.streamed, p.jobType, p.previousSize) : null;
  return (
    <div className={`status-line status-line--${p.kind}${generatingLook ? " status-line--generating" : ""}`} role="status">
      <span className="status-line__text">{p.message}</span>
      {progress && (
        <span className="status-line__progress">
          {"percent" in progress ? (
            <>
              (~<strong>{progress.percent}</strong>%)
            </>
          ) : (
            `(${progress.kilobytes}KB)`
          )}
        </span>
      )}
    </div>
  );
}

export function ErrorToast({ toast, onClose }: { toast: Toast; onClose: () => void }) {
  return (
    <>
      <div className="error-toast__backdrop" onClick={onClose} />
      <div className="error-toast" role="alertdialog" aria-labelledby="error-toast-title">
        <div className="error-toast__header">
          <span className="error-toast__icon">⚠️</span>
          <span id="error-toast-title" className="error-toast__title">
            Error
          </span>
        </div>
        <p className="error-toast__message">{toast.message}</p>
        {toast.resolution && <p className="error-toast__resolution">💡 {toast.resolution}</p>}
        <button type="button" className="error-toast__ok" onClick={onClose}>
          OK
        </button>
      </div>
    </>
  );
}

export function ConflictBanner({ count, onFix }: { count: number; onFix: () => void }) {
  return (
    <div className="conflict-banner" role="alert">
      <span>⚠️ {count} hotkey conflict(s)</span>
      <button type="button" onClick={onFix}>
        Fix
      </button>
    </div>
  );
}

export function PrivacyOverlay({ accelerator, onToggle }: { accelerator: string; onToggle: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <div
      ref={ref}
      className="privacy-overlay"
      role="dialog"
      aria-label="Privacy overlay active"
      aria-live="polite"
      tabIndex={0}
      onKeyDown={(e) => {
        if (e.key === "Escape") onToggle();
      }}
    >
      <div className="privacy-overlay__content">
        <div role="img" aria-label="Shield icon" className="privacy-overlay__shield">
          🛡️
        </div>
        <h2 className="privacy-overlay__title">Privacy Mode Active</h2>
        <p className="privacy-overlay__hint">Press {accelerator || "Ctrl+Alt+P"} or Escape to toggle</p>
        <p className="privacy-overlay__note">Note: This overlay may not protect against all capture methods</p>
      </div>
    </div>
  );
}
