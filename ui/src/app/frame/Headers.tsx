// The two header bars: before sign-in (wordmark, minimize, close) and in the
// main view (model, wordmark, privacy, platform, info, demo, settings).
import type { CSSProperties, ReactNode } from "react";
import { LogoMark } from "../../auth/LogoMark";
import { WEBSITE_URL } from "../../platform/links";
import { PlatformSupportNotice } from "../../platform/PlatformSupportNotice";
import { getCurrentWindow, openUrl } from "../../shell/api";
import type { Mode } from "../../shell/types/settings";
import { HoverTooltip } from "../../widgets/HoverTooltip";
import { rem } from "../../widgets/rem";
import { CloseIcon, EyeIcon, GearIcon, InfoIcon, MinimizeIcon, ShieldIcon } from "../../widgets/icons";

// The letters of the name that stand for each mode.
const NAME_PARTS: { text: string; mode: Mode }[] = [
  { text: "Tallow", mode: "coding" },
  { text: "mere", mode: "system-design" },
];

const openWebsite = () => openUrl(WEBSITE_URL).catch(() => {});

function Wordmark({ partStyle }: { partStyle: (mode: Mode) => CSSProperties }) {
  return (
    <button type="button" className="app-header__wordmark" onClick={openWebsite} aria-label="Tallowmere web site">
      <LogoMark size={rem(16)} />
      <span className="app-header__name">
        {NAME_PARTS.map((p) => (
          <span key={p.text} style={partStyle(p.mode)}>
            {p.text}
          </span>
        ))}
      </span>
    </button>
  );
}

function Bar({ left, right, children }: { left?: ReactNode; right: ReactNode; children: ReactNode }) {
  return (
    <header className="app-header" data-drag-region>
      <div className="app-header__side">{left}</div>
      <div className="app-header__centre">{children}</div>
      <div className="app-header__side app-header__side--right">{right}</div>
    </header>
  );
}

const brandLogo = {
  "--icon-code-color": "var(--brand-code-color)",
  "--icon-system-color": "var(--brand-system-color)",
  opacity: 0.7,
} as CSSProperties;

export function PreAuthHeader() {
  const w = getCurrentWindow();
  return (
    <Bar
      right={
        <>
          <button type="button" className="app-header__icon" aria-label="Minimize" onClick={() => void w.minimize().catch(() => {})}>
            <MinimizeIcon />
          </button>
          <button
            type="button"
            className="app-header__icon window-close-btn"
            aria-label="Close"
            onClick={() => void w.close().catch(() => {})}
          >
            <CloseIcon />
          </button>
        </>
      }
    >
      <span style={brandLogo} className="app-header__brand">
        <Wordmark
          partStyle={(mode) => ({
            color: mode === "coding" ? "var(--brand-code-color)" : "var(--brand-system-color)",
          })}
        />
      </span>
    </Bar>
  );
}

/** A tooltip whose first words are in the accent colour. */
function Tip({ lead, rest, children }: { lead: string; rest: string; children: ReactNode }) {
  return (
    <HoverTooltip
      content={
        <>
          <span style={{ color: "var(--theme-accent)" }}>{lead}</span>
          {rest}
        </>
      }
    >
      {children}
    </HoverTooltip>
  );
}

export interface MainHeaderProps {
  model: string;
  mode: Mode;
  privacyActive: boolean;
  screenshotMode: boolean;
  isWindows: boolean;
  demoActive: boolean;
  /** Demo can start: the home view is shown. */
  demoEnabled: boolean;
  onTogglePrivacy: () => void;
  onToggleInfo: () => void;
  onDemo: () => void;
  onToggleSettings: () => void;
}

function privacyTip(p: MainHeaderProps): [string, string] {
  if (!p.privacyActive) return ["Privacy Disabled:", " content visible to screen capture"];
  if (p.screenshotMode) return ["Screenshot Mode:", " privacy UI active but capture not blocked"];
  if (p.isWindows) return ["Protected:", " window hidden from screen capture"];
  return ["Privacy Active:", " overlay only, may not block all capture"];
}

export function MainHeader(p: MainHeaderProps) {
  const [lead, rest] = privacyTip(p);
  const shieldColour = !p.privacyActive
    ? "var(--theme-danger)"
    : p.isWindows || p.screenshotMode
      ? "var(--theme-success)"
      : "var(--theme-warning)";
  return (
    <Bar
      left={<span className="app-header__model">{p.model}</span>}
      right={
        <>
          <Tip lead={lead} rest={rest}>
            <button
              type="button"
              className="app-header__icon"
              style={{ color: shieldColour }}
              aria-label={p.privacyActive ? "Disable privacy mode" : "Enable privacy mode"}
              onClick={p.onTogglePrivacy}
            >
              <ShieldIcon filled={p.privacyActive} />
            </button>
          </Tip>
          <PlatformSupportNotice />
          <Tip lead="Quick Reference:" rest=" hotkeys and tips">
            <button type="button" className="app-header__icon" aria-label="Quick reference" onClick={p.onToggleInfo}>
              <InfoIcon />
            </button>
          </Tip>
          <Tip
            lead="Demo Mode:"
            rest={p.demoEnabled ? " try the full solution flow with example problems" : " disabled — use Reset to enable"}
          >
            <button
              type="button"
              className="app-header__icon"
              aria-label="Demo mode"
              disabled={!p.demoEnabled}
              style={{
                marginRight: rem(8),
                color: p.demoActive ? "var(--theme-accent)" : undefined,
                opacity: !p.demoActive && !p.demoEnabled ? 0.4 : undefined,
                cursor: p.demoEnabled ? undefined : "not-allowed",
              }}
              onClick={p.onDemo}
            >
              <EyeIcon />
            </button>
          </Tip>
          <Tip lead="Settings:" rest=" models, themes, and hotkeys">
            <button type="button" className="app-header__icon" aria-label="Settings" onClick={p.onToggleSettings}>
              <GearIcon />
            </button>
          </Tip>
        </>
      }
    >
      <Wordmark
        partStyle={(mode) =>
          mode === p.mode
            ? { color: "var(--theme-accent)", opacity: 0.9, fontWeight: 700 }
            : { color: "var(--theme-text)", opacity: 0.5, fontWeight: 400 }
        }
      />
    </Bar>
  );
}
