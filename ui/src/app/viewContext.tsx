// What the App and every screen work with, kept apart from the main view so
// that the sign-in screen is drawn before the main view's code is loaded:
// the view context, the update strip and the solution views' looks.
import type { Ref } from "react";
import type { FlowOperations } from "../flows";
import type { AppContext } from "../model/context";
import { modeTheme } from "../model/page";
import type { AppState } from "../model/state";
import { useStoreSelector } from "../model/store";
import type { WindowInfo } from "../shell/commands/capture";
import { resolveCodeTheme } from "../solution/theme";
import * as actions from "./actions";
import type { AppKeyOperations } from "./apiKeyHost";
import type { InfoPanelProps, SettingsPanelProps } from "./drawers";
import type { WindowPickerProps } from "./frame/WindowPicker";
import { UpdateNotice, updateStripShown } from "./frame/Notices";
import type { ActionBridge } from "./hotkeyDispatcher";
import { applySettingsChange } from "./settingsSync";

/** What every part of the view works with: one record for the App's lifetime, so the parts' operations keep their identity. */
export interface ViewContext {
  ctx: AppContext;
  flows: FlowOperations;
  bridge: ActionBridge;
  /** Takes the scroll container of the solution view on screen (streamed or finished). */
  containerRef: Ref<HTMLDivElement>;
  settingsOps: SettingsOperations;
  infoOps: InfoOperations;
  pickerOps: PickerOperations;
}

export function createViewContext(ctx: AppContext, flows: FlowOperations, bridge: ActionBridge, keys: AppKeyOperations): ViewContext {
  return {
    ctx,
    flows,
    bridge,
    containerRef: (el) => void (ctx.solutionContainer = el),
    settingsOps: settingsOperations(ctx, keys),
    infoOps: infoOperations(ctx),
    pickerOps: pickerOperations(ctx),
  };
}

export type Part = { view: ViewContext };

export function useSlice<T>(view: ViewContext, select: (s: AppState) => T): T {
  return useStoreSelector(view.ctx.store, select);
}

/** The update strip: a known running version older than the latest, until dismissed. */
export function Notice({ view }: Part) {
  const latest = useSlice(view, (s) =>
    updateStripShown(s.appVersion, s.latestVersion, s.updateDismissed) ? s.latestVersion : null,
  );
  return latest && <UpdateNotice latestVersion={latest} onDismiss={() => view.ctx.store.set({ updateDismissed: true })} />;
}

/** How the solution views look: languages, themes (with the drawer's previews), diagram direction. */
export function solutionLooks(s: AppState) {
  const settings = s.settings;
  return {
    codeLanguage: settings?.ui.codeLanguage || "python",
    codeTheme: resolveCodeTheme(settings, s.previewCodeTheme),
    fontSize: 12,
    diagramDirection: (settings?.llm.diagramOrientation ?? "LR") as "LR" | "TB",
    themeKey: s.previewAppTheme ?? (settings ? modeTheme(settings).theme : "GitHubDark"),
  };
}

// ---------------------------------------------------------------- operations

type PickerOperations = Pick<WindowPickerProps, "onSelect" | "onClose" | "onSelectedIndexChange" | "onFilteredCountChange">;

// Stable, so the picker's effects run only when their values change.
function pickerOperations(ctx: AppContext): PickerOperations {
  return {
    onSelect: (w: WindowInfo) => actions.chooseWindow(ctx, w),
    onClose: () => actions.closeWindowPicker(ctx),
    onSelectedIndexChange: (index: number) => ctx.store.set({ selectedIndex: index }),
    onFilteredCountChange: (count: number) => ctx.store.set({ filteredWindowCount: count }),
  };
}

type SettingsOperations = Pick<
  SettingsPanelProps,
  | "onClose"
  | "onSettingsChange"
  | "onPreviewCodeTheme"
  | "onPreviewAppTheme"
  | "onSaveApiKey"
  | "onDeleteApiKey"
  | "onSaveClaudeApiKey"
  | "onDeleteClaudeApiKey"
  | "onRemoveBYOKKey"
>;

function settingsOperations(ctx: AppContext, keys: AppKeyOperations): SettingsOperations {
  return {
    onClose: () => ctx.store.set({ settingsOpen: false, statusMessage: "", previewCodeTheme: null, previewAppTheme: null }),
    onSettingsChange: (next) => applySettingsChange(ctx, next),
    onPreviewCodeTheme: (theme) => ctx.store.set({ previewCodeTheme: theme }),
    onPreviewAppTheme: (theme) => ctx.store.set({ previewAppTheme: theme }),
    onSaveApiKey: (key) => void keys.saveOpenAIKey(key),
    onDeleteApiKey: () => void keys.deleteOpenAIKey(),
    onSaveClaudeApiKey: (key) => void keys.saveClaudeKey(key),
    onDeleteClaudeApiKey: () => void keys.deleteClaudeKey(),
    onRemoveBYOKKey: (provider) => void keys.removeOwnKey(provider),
  };
}

type InfoOperations = Pick<InfoPanelProps, "onClose" | "onOpenSettings" | "onSaveHotkeys">;

function infoOperations(ctx: AppContext): InfoOperations {
  return {
    onClose: () => ctx.store.set({ infoPanelOpen: false }),
    onOpenSettings: () => ctx.store.set({ settingsOpen: true }),
    onSaveHotkeys: (hotkeys) => void actions.saveHotkeys(ctx, hotkeys),
  };
}
