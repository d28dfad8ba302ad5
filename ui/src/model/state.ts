// The state the App root owns: everything that outlives a single view.
import type { KeyStatusResponse } from "../shell/commands/apiKeys";
import type { HotkeyConflict } from "../shell/commands/hotkeys";
import type { WindowInfo } from "../shell/commands/capture";
import type { ProblemExtraction } from "../shell/types/problem";
import type { Settings } from "../shell/types/settings";
import type { GeneratedSolution } from "../shell/types/solution";

export type WorkflowState = "Capture" | "Processing" | "Solution";
export type JobType = "solve" | "generate" | "debug" | "enhance";
export type StatusKind = "info" | "warning" | "error";
export type BorderFlash = "none" | "purple" | "fading";
export type CopyState = "idle" | "copied" | "error";
export type CaptureSource = "screen" | "clipboard";

/** The capture, extraction or generation job in progress. */
export interface Job {
  /** The flow's name and its start time, e.g. "screen-solve-1767225600000". */
  id: string;
  type: JobType;
  /** Cancelling marks the job as cancelled; the back-end call it waits for runs on. */
  abortController: AbortController;
  startTime: number;
}

export interface ErrorToast {
  message: string;
  resolution?: string;
}

export interface AppState {
  workflowState: WorkflowState;
  /** The settings in effect; operations that need them do nothing while absent. */
  settings: Settings | null;
  settingsLoaded: boolean;
  windowSettingsApplied: boolean;
  isWindows: boolean;
  screenshotMode: boolean;
  privacyActive: boolean;

  currentJob: Job | null;
  /** "data:image/png;base64," followed by the capture's data. */
  capturedImage: string | null;
  clipboardText: string | null;
  captureSource: CaptureSource | null;
  extractedProblem: ProblemExtraction | null;
  isExtracting: boolean;
  extractionFailed: boolean;
  generatedSolution: GeneratedSolution | null;
  /** The text of the last failed generation, debug or enhance call. */
  generationError: string | null;
  isGenerating: boolean;
  streamingContent: string;
  /** The JSON length of the solution a debug or enhance pass started from (progress of the pass). */
  previousSolutionSize: number | null;
  displayedVerbosity: string;
  iterationCount: number;
  borderFlash: BorderFlash;
  copyState: CopyState;

  statusMessage: string;
  statusKind: StatusKind;
  errorToast: ErrorToast | null;
  conflictList: HotkeyConflict[];
  conflictBannerVisible: boolean;

  isWindowPickerOpen: boolean;
  windows: WindowInfo[];
  selectedIndex: number;
  filteredWindowCount: number;
  confirmTrigger: number;
  selectedWindow: WindowInfo | null;

  settingsOpen: boolean;
  infoPanelOpen: boolean;
  previewCodeTheme: string | null;
  previewAppTheme: string | null;
  appVersion: string | null;
  latestVersion: string | null;
  updateDismissed: boolean;
  demoActive: boolean;

  // The user's own API keys: only whether one is known, and where each
  // provider's key comes from.
  savedApiKey: string | null;
  savedClaudeApiKey: string | null;
  keyStatus: KeyStatusResponse | null;
  isValidatingOpenAI: boolean;
  isValidatingClaude: boolean;
}

export const MAX_ITERATIONS = 5;

export function initialAppState(): AppState {
  return {
    workflowState: "Capture",
    settings: null,
    settingsLoaded: false,
    windowSettingsApplied: false,
    isWindows: false,
    screenshotMode: false,
    privacyActive: false,
    currentJob: null,
    capturedImage: null,
    clipboardText: null,
    captureSource: null,
    extractedProblem: null,
    isExtracting: false,
    extractionFailed: false,
    generatedSolution: null,
    generationError: null,
    isGenerating: false,
    streamingContent: "",
    previousSolutionSize: null,
    displayedVerbosity: "normal",
    iterationCount: 0,
    borderFlash: "none",
    copyState: "idle",
    statusMessage: "",
    statusKind: "info",
    errorToast: null,
    conflictList: [],
    conflictBannerVisible: false,
    isWindowPickerOpen: false,
    windows: [],
    selectedIndex: 0,
    filteredWindowCount: 0,
    confirmTrigger: 0,
    selectedWindow: null,
    settingsOpen: false,
    infoPanelOpen: false,
    previewCodeTheme: null,
    previewAppTheme: null,
    appVersion: null,
    latestVersion: null,
    updateDismissed: false,
    demoActive: false,
    savedApiKey: null,
    savedClaudeApiKey: null,
    keyStatus: null,
    isValidatingOpenAI: false,
    isValidatingClaude: false,
  };
}

export function isCodingSolution(s: GeneratedSolution | null | undefined): s is Extract<GeneratedSolution, { type: "coding" }> {
  return s?.type === "coding";
}

export function isSystemDesignSolution(
  s: GeneratedSolution | null | undefined,
): s is Extract<GeneratedSolution, { type: "system_design" }> {
  return s?.type === "system_design";
}

/** A solution of that kind is on screen: state "Solution" with such a solution. */
export function hasCodingSolution(s: AppState): boolean {
  return s.workflowState === "Solution" && isCodingSolution(s.generatedSolution);
}

export function hasDesignSolution(s: AppState): boolean {
  return s.workflowState === "Solution" && isSystemDesignSolution(s.generatedSolution);
}
