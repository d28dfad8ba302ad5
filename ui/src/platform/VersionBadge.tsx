// The running version under the sign-in screen and in the drawers, with the
// latest one beside it when that is newer; a click opens the downloads page.
import { rem } from "../widgets/rem";
import { openDownloadsPage } from "./links";
import { isNewerVersion } from "./version";

export interface VersionProps {
  appVersion: string | null;
  latestVersion: string | null;
}

export function VersionBadge({ appVersion, latestVersion }: VersionProps) {
  if (!appVersion) return null;
  const newer = !!latestVersion && isNewerVersion(appVersion, latestVersion);
  return (
    <button
      type="button"
      title="Open downloads page"
      onClick={openDownloadsPage}
      style={{
        display: "block",
        width: "100%",
        margin: `${rem(12)} 0 ${rem(4)}`,
        textAlign: "center",
        fontFamily: "var(--font-mono)",
        fontSize: "var(--fs-xs)",
        color: newer ? "var(--theme-warning)" : "var(--theme-text-secondary)",
        opacity: newer ? 0.8 : 0.5,
        cursor: "pointer",
      }}
    >
      {newer && "⚠ "}v{appVersion}
      {newer && (
        <span style={{ color: "var(--theme-text-secondary)", fontWeight: 400 }}>
          {" → v"}
          {latestVersion}
        </span>
      )}
    </button>
  );
}
