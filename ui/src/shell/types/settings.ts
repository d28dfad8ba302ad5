// The user's settings as the back end reads and stores them (settings.json,
// camelCase keys). The UI hands the whole record back when it saves.

export type Mode = "coding" | "system-design";

/** The global hotkey actions; each names one accelerator in `Hotkeys`. */
export const HOTKEY_ACTIONS = [
  "captureWindow",
  "captureFull",
  "captureClipboard",
  "modeToggle",
  "debug",
  "enhance",
  "reset",
  "fontUp",
  "fontDown",
  "transparencyUp",
  "transparencyDown",
  "privacyToggle",
  "info",
  "scrollUp",
  "scrollDown",
  "scrollLeft",
  "scrollRight",
  "moveWindowLeft",
  "moveWindowRight",
  "moveWindowUp",
  "moveWindowDown",
  "quit",
  "diagramOrientationToggle",
] as const;

export type HotkeyAction = (typeof HOTKEY_ACTIONS)[number];

/** Action name to accelerator text ("Ctrl+Alt+F"); an entry may be empty. */
export type Hotkeys = Record<HotkeyAction, string>;

export interface UiSettings {
  mode: Mode;
  codingTheme: string;
  designTheme: string;
  fontScale: number;
  transparencyStep?: number;
  alwaysOnTop: boolean;
  /** 0 (opaque) to 9. */
  currentTransparency: number;
  showStatusHUD?: boolean;
  codeTheme: string;
  codeLanguage: string;
  /** Window geometry in logical pixels; absent until stored. */
  windowX?: number | null;
  windowY?: number | null;
  windowWidth?: number | null;
  windowHeight?: number | null;
  useNativeWayland?: boolean;
  matchConsoleToAppTheme?: boolean;
  designCodeTheme?: string;
  matchDesignConsoleToAppTheme?: boolean;
  showButtonHints?: boolean;
}

export type DesignLevel = "Junior" | "Mid" | "Senior" | "Staff";
export type CodingVerbosity = "clean" | "normal" | "explanatory";
export type DesignVerbosity = "concise" | "normal" | "explanatory";
export type DiagramOrientation = "TB" | "LR";

export interface LlmSettings {
  model: string;
  temperature?: number;
  maxTokens?: number;
  language?: string;
  designLevel?: DesignLevel | string;
  codingVerbosity?: CodingVerbosity | string;
  designVerbosity?: DesignVerbosity | string;
  diagramOrientation?: DiagramOrientation | string;
}

export interface PrivacySettings {
  windowsExcludeFromCapture?: boolean;
  autoOverlayOnRecording?: boolean;
  redactToolEnabled?: boolean;
  overlayDefaultEnabled?: boolean;
  recordingDetectionMethod?: "auto" | "process" | "disabled";
}

export interface ExportSettings {
  enableRtfExport?: boolean;
}

export interface Settings {
  hotkeys: Hotkeys;
  ui: UiSettings;
  llm: LlmSettings;
  privacy: PrivacySettings;
  export?: ExportSettings;
}
