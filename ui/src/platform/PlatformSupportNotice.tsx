// The header button whose tooltip lists what works and what is limited on
// the running platform.
import { HoverTooltip } from "../widgets/HoverTooltip";
import { CheckCircleIcon, WarningIcon } from "../widgets/icons";
import { rem } from "../widgets/rem";
import {
  PLATFORM_FULL_SUPPORT_FEATURES,
  detectPlatform,
  getPlatformLimitations,
  getPlatformSupportLevel,
  type Platform,
} from "./platform";

const PLATFORM_NAMES: Record<Platform, string> = { linux: "Linux", windows: "Windows", macos: "macOS" };

export function PlatformSupportNotice() {
  const platform = detectPlatform();
  const full = getPlatformSupportLevel(platform) === "full";
  const rows = full
    ? PLATFORM_FULL_SUPPORT_FEATURES.map((f) => ({ label: f.label, text: f.description }))
    : getPlatformLimitations(platform).map((l) => ({ label: l.label, text: l.reason }));
  const content = (
    <>
      <span style={{ display: "block", marginBottom: rem(4), color: "var(--theme-accent)" }}>
        {full ? "All" : "Partial"} features on {PLATFORM_NAMES[platform]}:
      </span>
      {rows.map((r) => (
        <span key={r.label} style={{ display: "block", marginBottom: rem(2) }}>
          <span style={{ color: full ? "var(--theme-success)" : "var(--theme-warning)" }}>{r.label}</span>: {r.text}
        </span>
      ))}
      {!full && (
        <span
          style={{
            display: "block",
            marginTop: rem(6),
            paddingTop: rem(6),
            borderTop: "1px solid var(--theme-border)",
            color: "var(--theme-success)",
          }}
        >
          ✓ Use Windows for full support
        </span>
      )}
    </>
  );
  return (
    <HoverTooltip content={content}>
      <button
        type="button"
        aria-label="Platform feature support"
        style={{
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          width: "var(--icon-btn)",
          height: "var(--icon-btn)",
          cursor: "default",
        }}
      >
        {full ? <CheckCircleIcon color="var(--theme-success)" /> : <WarningIcon color="var(--theme-warning)" />}
      </button>
    </HoverTooltip>
  );
}
