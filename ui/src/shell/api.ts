// Typed wrappers over the shell's own operations (window, app, opener,
// dialog, deep link). Positions and sizes from the shell are physical pixels;
// divide by `scaleFactor()` for logical ones.
import { invokePlugin, listen, type EventCallback, type UnlistenFn } from "./bridge";

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export const WINDOW_MOVED_EVENT = "window://moved";
export const WINDOW_RESIZED_EVENT = "window://resized";
export const DEEP_LINK_EVENT = "deep-link://new-url";

// The attribute that marks the areas from which the window can be dragged.
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

const win = <T>(op: string, args?: Record<string, unknown>) => invokePlugin<T>("window", op, args);

/** The window of this page. Every operation acts on the calling window. */
export class CurrentWindow {
  scaleFactor(): Promise<number> {
    return win("scale_factor");
  }
  outerPosition(): Promise<PhysicalPosition> {
    return win("outer_position");
  }
  innerPosition(): Promise<PhysicalPosition> {
    return win("inner_position");
  }
  outerSize(): Promise<PhysicalSize> {
    return win("outer_size");
  }
  innerSize(): Promise<PhysicalSize> {
    return win("inner_size");
  }
  /** Moves the window; `logical` positions are multiplied by the scale factor by the shell. */
  setPosition(x: number, y: number, unit: "physical" | "logical" = "physical"): Promise<void> {
    return win("set_position", { x, y, unit });
  }
  show(): Promise<void> {
    return win("show");
  }
  minimize(): Promise<void> {
    return win("minimize");
  }
  close(): Promise<void> {
    return win("close");
  }
  startDragging(): Promise<void> {
    return win("start_dragging");
  }
  toggleMaximize(): Promise<void> {
    return win("internal_toggle_maximize");
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return win("set_always_on_top", { value });
  }
  isVisible(): Promise<boolean> {
    return win("is_visible");
  }
  isAlwaysOnTop(): Promise<boolean> {
    return win("is_always_on_top");
  }
  isFocused(): Promise<boolean> {
    return win("is_focused");
  }
  isMinimized(): Promise<boolean> {
    return win("is_minimized");
  }
  isMaximized(): Promise<boolean> {
    return win("is_maximized");
  }
  title(): Promise<string> {
    return win("title");
  }
  onMoved(callback: EventCallback<PhysicalPosition>): Promise<UnlistenFn> {
    return listen(WINDOW_MOVED_EVENT, callback);
  }
  onResized(callback: EventCallback<PhysicalSize>): Promise<UnlistenFn> {
    return listen(WINDOW_RESIZED_EVENT, callback);
  }
}

const current = new CurrentWindow();

export function getCurrentWindow(): CurrentWindow {
  return current;
}

export function currentMonitor(): Promise<Monitor | null> {
  return win("current_monitor");
}

export function primaryMonitor(): Promise<Monitor | null> {
  return win("primary_monitor");
}

export function availableMonitors(): Promise<Monitor[]> {
  return win("available_monitors");
}

export function cursorPosition(): Promise<PhysicalPosition> {
  return win("cursor_position");
}

/** The application's version ("1.3.3"). */
export function getVersion(): Promise<string> {
  return invokePlugin("app", "version");
}

export function getName(): Promise<string> {
  return invokePlugin("app", "name");
}

/** Opens a web address, mailto: or tel: URL in the desktop's default handler. */
export function openUrl(url: string): Promise<void> {
  return invokePlugin("opener", "open_url", { url });
}

export interface ConfirmOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** Asks a yes/no question in a native dialog; resolves true when confirmed. */
export function confirm(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invokePlugin("dialog", "confirm", { message, ...options });
}

/** The deep links the application was started with, or null. */
export function getCurrentDeepLinks(): Promise<string[] | null> {
  return invokePlugin("deep-link", "get_current");
}

/** Deep links handed over by a later launch of the application. */
export function onOpenUrl(callback: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (e) => callback(e.payload));
}

const INTERACTIVE = "button, a, input, select, textarea, [contenteditable], [data-no-drag]";

/**
 * Starts a window drag when the left button goes down on an element marked
 * with the drag-region attribute (a double click toggles maximize). Returns
 * a function that removes the handler.
 */
export function installDragRegions(root: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const el = e.target instanceof Element ? e.target : null;
    if (!el || !el.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return;
    if (el.closest(INTERACTIVE)) return;
    e.preventDefault();
    const op = e.detail === 2 ? current.toggleMaximize() : current.startDragging();
    op.catch((err) => console.error("Window drag failed:", err));
  };
  root.addEventListener("mousedown", onMouseDown);
  return () => root.removeEventListener("mousedown", onMouseDown);
}
