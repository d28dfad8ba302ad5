// A notice at the top of the drawers when a newer version is published.
import type { MouseEvent } from "react";
import { rem } from "../widgets/rem";
import { DOWNLOADS_URL, openDownloadsPage } from "./links";
import type { VersionProps } from "./VersionBadge";
import { isNewerVersion } from "./version";

export function UpdateBanner({ appVersion, latestVersion }: VersionProps) {
  if (!appVersion || !latestVersion || !isNewerVersion(appVersion, latestVersion)) return null;
  const download = (e: MouseEvent) => {
    e.preventDefault(); // the opener shows it in the browser; the page stays
    openDownloadsPage();
  };
  return (
    <div
      role="status"
      style={{
        marginBottom: rem(12),
        padding: `${rem(8)} ${rem(12)}`,
        fontSize: "var(--fs-sm)",
        color: "var(--theme-warning)",
        background: "color-mix(in srgb, var(--theme-warning) 10%, var(--theme-bg-secondary))",
        border: "1px solid color-mix(in srgb, var(--theme-warning) 30%, transparent)",
        borderRadius: "var(--radius-md)",
      }}
    >
      ⚠ v{appVersion} → v{latestVersion} available ·{" "}
      <a href={DOWNLOADS_URL} onClick={download} style={{ color: "var(--theme-accent)", textDecoration: "underline" }}>
        Download
      </a>
    </div>
  );
}
