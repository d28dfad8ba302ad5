// The dialog in which the window for window capture is chosen, with the
// mouse or with the app's hotkeys: the App moves the highlight for the
// scroll hotkeys and raises `confirmTrigger` for the capture-window hotkey.
import "./frame.css";
import { useEffect, useMemo, useRef, useState } from "react";
import type { WindowInfo } from "../../shell/commands/capture";
import { filterWindows, navigationHint, pickerCount } from "./windowPicker";

export interface WindowPickerProps {
  windows: WindowInfo[];
  onSelect: (window: WindowInfo) => void;
  onClose: () => void;
  selectedIndex: number;
  onSelectedIndexChange: (index: number) => void;
  onFilteredCountChange: (count: number) => void;
  /** A change means: choose the highlighted window. */
  confirmTrigger?: number;
  scrollUpLabel?: string;
  scrollDownLabel?: string;
  confirmLabel?: string;
}

export function WindowPicker({
  windows,
  onSelect,
  onClose,
  selectedIndex,
  onSelectedIndexChange,
  onFilteredCountChange,
  confirmTrigger,
  scrollUpLabel,
  scrollDownLabel,
  confirmLabel,
}: WindowPickerProps) {
  const [filter, setFilter] = useState("");
  const filtered = useMemo(() => filterWindows(windows, filter), [windows, filter]);
  const rows = useRef<(HTMLButtonElement | null)[]>([]);
  const input = useRef<HTMLInputElement>(null);
  // The value given at opening counts as seen.
  const lastConfirm = useRef(confirmTrigger);

  useEffect(() => input.current?.focus(), []);

  useEffect(() => onFilteredCountChange(filtered.length), [filtered.length, onFilteredCountChange]);

  useEffect(() => {
    rows.current[selectedIndex]?.scrollIntoView({ block: "nearest" });
  }, [selectedIndex]);

  // Past the end of a shorter list, the highlight goes to its last row (a
  // filter change sends it to the first one, in the same rendering).
  useEffect(() => {
    if (filtered.length > 0 && selectedIndex >= filtered.length) onSelectedIndexChange(filtered.length - 1);
  }, [filtered.length, selectedIndex, onSelectedIndexChange]);

  useEffect(() => {
    if (confirmTrigger === undefined || confirmTrigger === lastConfirm.current) return;
    lastConfirm.current = confirmTrigger;
    if (selectedIndex >= 0 && selectedIndex < filtered.length) onSelect(filtered[selectedIndex]);
  }, [confirmTrigger, filtered, selectedIndex, onSelect]);

  return (
    <>
      <div className="window-picker__backdrop" onClick={onClose} />
      <div className="window-picker" role="dialog" aria-modal="true" aria-label="Select Window to Capture">
        <div className="window-picker__header">
          <span className="window-picker__title">Select Window</span>
          <button type="button" className="window-picker__close" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <input
          ref={input}
          className="window-picker__filter"
          type="text"
          placeholder="Filter windows..."
          value={filter}
          onChange={(e) => {
            setFilter(e.target.value);
            onSelectedIndexChange(0);
          }}
        />
        <div className="window-picker__list" role="listbox" aria-label="Available windows">
          {filtered.length === 0 ? (
            <div className="window-picker__empty">No matching windows found</div>
          ) : (
            filtered.map((w, i) => (
              <button
                key={w.id}
                ref={(el) => {
                  rows.current[i] = el;
                }}
                type="button"
                role="option"
                aria-selected={i === selectedIndex}
                className={`window-picker__row${i === selectedIndex ? " window-picker__row--selected" : ""}`}
                onMouseEnter={() => onSelectedIndexChange(i)}
                onClick={() => onSelect(w)}
              >
                <span className="window-picker__row-title">{w.title}</span>
                <span className="window-picker__row-meta">
                  {w.app_name !== "" && <span>{w.app_name}</span>}
                  <span>
                    {w.width}x{w.height}
                  </span>
                </span>
              </button>
            ))
          )}
        </div>
        <div className="window-picker__footer">
          {pickerCount(filtered.length, windows.length, filter)}
          <div className="window-picker__hint">{navigationHint(scrollUpLabel, scrollDownLabel, confirmLabel)}</div>
        </div>
      </div>
    </>
  );
}
