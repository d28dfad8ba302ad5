// Screen, window and clipboard capture.
import { invoke } from "../bridge";

/** A capturable top-level window. */
export interface WindowInfo {
  id: number;
  title: string;
  app_name: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A screen or window capture: base64 PNG data and its size. */
export interface CaptureResult {
  data: string;
  width: number;
  height: number;
  /** "fullscreen", "window", "window-fallback" or "region". */
  method: string;
}

export function listWindows(): Promise<WindowInfo[]> {
  return invoke("list_windows");
}

/** The primary monitor. */
export function captureFullscreen(): Promise<CaptureResult> {
  return invoke("capture_fullscreen");
}

/** One window; a vanished one fails with "Window with ID {id} not found". */
export function captureWindow(windowId: number): Promise<CaptureResult> {
  return invoke("capture_window", { windowId });
}

/** The clipboard's text; a clipboard without text fails with a text that says "empty" or "not available". */
export function readClipboard(): Promise<string> {
  return invoke("read_clipboard");
}

/** The data URL of a capture, as the page shows and the extraction takes it. */
export function captureDataUrl(capture: CaptureResult): string {
  return `data:image/png;base64,${capture.data}`;
}
