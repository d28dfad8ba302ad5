import { isLightTheme, modeAppTheme, type PartialSettings } from "./theme";

export interface LogoWatermarkProps {
  settings: PartialSettings;
}

/** The faint logo of the idle view; its container must be positioned. */
export function LogoWatermark({ settings }: LogoWatermarkProps) {
  const light = isLightTheme(modeAppTheme(settings));
  return (
    <div aria-hidden style={{ position: "absolute", inset: 0, overflow: "hidden", pointerEvents: "none", userSelect: "none" }}>
      <img
        src={light ? "/logo-light.png" : "/logo-dark.png"}
        alt=""
        draggable={false}
        style={{
          position: "absolute",
          left: "50%",
          top: "25%",
          transform: "translate(-50%, -50%)",
          maxWidth: "80%",
          maxHeight: "60%",
          objectFit: "contain",
          opacity: light ? 0.1 : 0.14,
          pointerEvents: "none",
          userSelect: "none",
        }}
      />
    </div>
  );
}
