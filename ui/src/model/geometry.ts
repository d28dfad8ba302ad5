// The window geometry inside the settings record. The window's position and
// size are saved on their own (`save_window_geometry`) while the page keeps
// the settings it loaded; a later save of the whole record must not put the
// geometry of start-up back. These helpers decide what such a save writes.
import type { Settings } from "../shell/types/settings";

export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

// What `save_window_geometry` stores; anything outside is ignored by it.
export const GEOMETRY_LIMITS = {
  minWidth: 200,
  maxWidth: 7680,
  minHeight: 300,
  maxHeight: 4320,
  maxAbsPosition: 10000,
} as const;

export function withinSaveLimits(g: WindowGeometry): boolean {
  const l = GEOMETRY_LIMITS;
  return (
    g.width >= l.minWidth &&
    g.width <= l.maxWidth &&
    g.height >= l.minHeight &&
    g.height <= l.maxHeight &&
    Math.abs(g.x) <= l.maxAbsPosition &&
    Math.abs(g.y) <= l.maxAbsPosition
  );
}

/** The record's geometry when all four values are numbers, else null. */
export function geometryOf(settings: Settings | null | undefined): WindowGeometry | null {
  const ui = settings?.ui;
  if (!ui) return null;
  const { windowX: x, windowY: y, windowWidth: width, windowHeight: height } = ui;
  if (typeof x !== "number" || typeof y !== "number" || typeof width !== "number" || typeof height !== "number")
    return null;
  return { x, y, width, height };
}

const KEYS = ["windowX", "windowY", "windowWidth", "windowHeight"] as const;

/** Whether two records carry the same four geometry values (absent and null alike). */
export function sameGeometry(a: Settings | null | undefined, b: Settings | null | undefined): boolean {
  return KEYS.every((k) => (a?.ui?.[k] ?? null) === (b?.ui?.[k] ?? null));
}

/** The record with its geometry replaced (null values when `g` is null). */
export function withGeometry(settings: Settings, g: WindowGeometry | null): Settings {
  return {
    ...settings,
    ui: {
      ...settings.ui,
      windowX: g ? g.x : null,
      windowY: g ? g.y : null,
      windowWidth: g ? g.width : null,
      windowHeight: g ? g.height : null,
    },
  };
}

/**
 * What a save of the whole record `next` writes. `previous` is the record in
 * use before it: a record that left the geometry as it was gets the geometry
 * stored last (`stored`); one that changed it (the removals on purpose of the
 * settings drawer) keeps its own.
 */
export function recordToSave(next: Settings, previous: Settings | null, stored: WindowGeometry | null): Settings {
  return sameGeometry(next, previous) ? withGeometry(next, stored) : next;
}
