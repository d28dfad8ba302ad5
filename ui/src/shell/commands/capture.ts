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

export function listWindows(): Promise<WindowInfo[]> {
  return invoke("list_windows");
}
