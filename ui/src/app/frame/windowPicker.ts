// The window picker's logic: filtering the offered windows and its texts.
import type { WindowInfo } from "../../shell/commands/capture";

/** Windows whose title or app name holds the filter, ignoring case and surrounding blanks; order kept. */
export function filterWindows(windows: readonly WindowInfo[], filter: string): WindowInfo[] {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return [...windows];
  return windows.filter((w) => w.title.toLowerCase().includes(needle) || w.app_name.toLowerCase().includes(needle));
}

export function navigationHint(scrollUpLabel?: string, scrollDownLabel?: string, confirmLabel?: string): string {
  const navigate = scrollUpLabel && scrollDownLabel ? `${scrollUpLabel}/${scrollDownLabel} to navigate` : "Scroll Up/Down to navigate";
  const select = confirmLabel ? `${confirmLabel} to select` : "Capture Window to select";
  return `${navigate}, ${select}`;
}

/** "2 of 5 windows (filtered)". */
export function pickerCount(shown: number, total: number, filter: string): string {
  return `${shown} of ${total} window${total === 1 ? "" : "s"}${filter !== "" ? " (filtered)" : ""}`;
}
