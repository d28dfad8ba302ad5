// The action bridge: the App's operations and current state as the hotkey
// dispatcher sees them. Every state field is read from the store when it is
// used, so listeners registered once always see the latest state.
import type { FlowOperations } from "../flows";
import * as actions from "./actions";
import type { AppContext } from "../model/context";
import type { ActionBridge } from "./hotkeyDispatcher";
import { resetSession } from "../model/session";
import { showInfo } from "../model/status";

export function createActionBridge(ctx: AppContext, flows: FlowOperations): ActionBridge {
  const s = () => ctx.store.get();
  return {
    ...flows,
    toggleMode: () => actions.toggleMode(ctx),
    resetSession: () => resetSession(ctx),
    openWindowPicker: () => void actions.openWindowPicker(ctx),
    closeWindowPicker: () => actions.closeWindowPicker(ctx),
    windowPickerNavigate: (delta) => actions.windowPickerNavigate(ctx, delta),
    windowPickerConfirm: () => actions.windowPickerConfirm(ctx),
    togglePrivacyOverlay: () => void actions.togglePrivacyOverlay(ctx),
    toggleDiagramOrientation: () => void actions.toggleDiagramOrientation(ctx),
    toggleInfoPanel: () => ctx.store.set((st) => ({ infoPanelOpen: !st.infoPanelOpen })),
    setTransparency: (level) => void actions.setTransparency(ctx, level),
    scrollSolution: (direction, step) => actions.scrollSolution(ctx, direction, step),
    moveWindow: (direction, step) => void actions.moveWindow(ctx, direction, step),
    dropMoveCache: () => (ctx.moveCache = null),
    changeFontSize: (delta) => void actions.changeFontSize(ctx, delta),
    quit: actions.quit,
    showInfo: (message, autoClearMs) => showInfo(ctx, message, autoClearMs),
    get isWindowPickerOpen() {
      return s().isWindowPickerOpen;
    },
    get selectedWindow() {
      return s().selectedWindow;
    },
    get settings() {
      return s().settings;
    },
    get workflowState() {
      return s().workflowState;
    },
    get generatedSolution() {
      return s().generatedSolution;
    },
    get extractionFailed() {
      return s().extractionFailed;
    },
  };
}
