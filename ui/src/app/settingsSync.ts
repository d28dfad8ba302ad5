// Loading the settings at start-up and keeping them, the page and the window
// in step afterwards: delayed saves, hotkey re-registration, geometry saves.
import { getCurrentWindow } from "../shell/api";
import { getHotkeyConflicts, registerAllHotkeys } from "../shell/commands/hotkeys";
import { getPlatformCapabilities, getScreenshotMode } from "../shell/commands/platform";
import { migrateModel, persistSettings, readSettings, saveWindowGeometry } from "../shell/commands/settings";
import { setWindowsAntiCapture } from "../shell/commands/window";
import type { Settings } from "../shell/types/settings";
import type { AppContext } from "../model/context";
import { geometryOf, sameGeometry, withGeometry, withinSaveLimits, type WindowGeometry } from "../model/geometry";
import { FALLBACK_MODEL_ID, migratedModelId, needsModelMigration } from "./modelIds";
import { setStatusText } from "../model/status";
import { errorText } from "../shell/errors";
import { CONFLICT_BANNER_REGISTER_TIMER, showConflictBanner } from "./conflictBanner";

export const SETTINGS_SAVE_DELAY_MS = 500;
export const GEOMETRY_SAVE_DELAY_MS = 500;

const SETTINGS_SAVE = "settings-save";
const GEOMETRY_SAVE = "geometry-save";

// ---------------------------------------------------------------- saving the whole record

/**
 * Saves a whole settings record. The geometry it carries is the one read at
 * start-up unless the caller changed it on purpose (`geometryChanged`), so
 * the geometry stored last is written instead: a save never moves the
 * window back to where it was when the page loaded.
 */
export async function persistWhole(ctx: AppContext, record: Settings, geometryChanged = false): Promise<void> {
  if (geometryChanged) {
    ctx.storedGeometry = geometryOf(record);
    await persistSettings(record);
  } else {
    await persistSettings(withGeometry(record, ctx.storedGeometry));
  }
}

// ---------------------------------------------------------------- start-up load

async function loadPlatformCapabilities(): Promise<boolean> {
  try {
    const caps = await getPlatformCapabilities();
    if (!caps || typeof caps.displayServer !== "string") {
      console.warn("Platform capabilities response missing displayServer");
      return false;
    }
    return caps.displayServer === "win32";
  } catch (e) {
    console.error("Failed to detect platform capabilities:", e);
    return false;
  }
}

/** The window's position and size in logical pixels, rounded. */
export async function readWindowGeometry(): Promise<WindowGeometry> {
  const w = getCurrentWindow();
  const [scale, pos, size] = await Promise.all([w.scaleFactor(), w.outerPosition(), w.outerSize()]);
  const f = scale || 1;
  return {
    x: Math.round(pos.x / f),
    y: Math.round(pos.y / f),
    width: Math.round(size.width / f),
    height: Math.round(size.height / f),
  };
}

/** Reads, migrates and takes the settings into use, with the platform facts. */
export async function loadSettings(ctx: AppContext): Promise<void> {
  const capabilities = loadPlatformCapabilities();
  const screenshot = getScreenshotMode().catch(() => false);
  const stored = readSettings();
  const isWindows = await capabilities;
  const screenshotMode = (await screenshot) === true;
  if (!ctx.mounted) return;
  ctx.store.set({ isWindows, screenshotMode });
  try {
    let settings = await stored;
    settings = await migrateStoredModel(settings);
    ctx.storedGeometry = geometryOf(settings);
    if (!ctx.storedGeometry) {
      // Nothing stored yet: the record in use carries the window's place,
      // so a later save that removes the geometry on purpose can be told
      // from one that left it alone.
      const current = await readWindowGeometry().catch(() => null);
      if (current) settings = withGeometry(settings, current);
    }
    if (!ctx.mounted) return;
    ctx.store.set({ settings });
    await applyPrivacyDefault(ctx, settings, isWindows);
    setStatusText(ctx, "Settings loaded successfully");
  } catch (e) {
    setStatusText(ctx, `Error loading settings: ${errorText(e)}`);
  } finally {
    ctx.store.set({ settingsLoaded: true });
  }
}

/** Replaces a retired model id and saves the result; fails only when the fallback cannot be saved. */
export async function migrateStoredModel(settings: Settings): Promise<Settings> {
  const old = settings.llm.model;
  if (!needsModelMigration(old)) return settings;
  try {
    const model = migratedModelId(await migrateModel(old));
    console.info(`Migrating model ${old} to ${model}`);
    const migrated = { ...settings, llm: { ...settings.llm, model } };
    await persistSettings(migrated);
    return migrated;
  } catch (e) {
    console.error("Failed to migrate model:", e);
    const fallback = { ...settings, llm: { ...settings.llm, model: FALLBACK_MODEL_ID } };
    await persistSettings(fallback);
    return fallback;
  }
}

async function applyPrivacyDefault(ctx: AppContext, settings: Settings, isWindows: boolean): Promise<void> {
  if (isWindows) {
    const enabled = settings.privacy.windowsExcludeFromCapture ?? true;
    try {
      await setWindowsAntiCapture(enabled);
      ctx.store.set({ privacyActive: enabled });
    } catch (e) {
      console.error("Failed to set Windows anti-capture:", e);
    }
  } else if (settings.privacy.overlayDefaultEnabled === true) {
    ctx.store.set({ privacyActive: true });
  }
}

// ---------------------------------------------------------------- changes from the settings drawer

/** Takes a whole edited record into use at once and saves it 500 ms after the last change. */
export function applySettingsChange(ctx: AppContext, next: Settings): void {
  const { settings: current, isWindows } = ctx.store.get();
  const pending = ctx.pendingSave;
  const hotkeysChanged = current !== null && JSON.stringify(next.hotkeys) !== JSON.stringify(current.hotkeys);
  // A replaced save still owes what it was going to do.
  const reregister = hotkeysChanged || (pending?.reregister ?? false);
  const geometryChanged = !sameGeometry(next, current) || (pending?.geometryChanged ?? false);

  const antiCapture = next.privacy.windowsExcludeFromCapture;
  if (isWindows && current && antiCapture !== current.privacy.windowsExcludeFromCapture) {
    setWindowsAntiCapture(antiCapture ?? true)
      .then(() => ctx.mounted && ctx.store.set({ privacyActive: antiCapture ?? true }))
      .catch((e) => console.error("Failed to apply Windows anti-capture from settings:", e));
  }

  ctx.store.set({ settings: next });
  ctx.pendingSave = { record: next, reregister, geometryChanged };
  ctx.timers.set(SETTINGS_SAVE, SETTINGS_SAVE_DELAY_MS, () => {
    ctx.pendingSave = null;
    void (async () => {
      try {
        await persistWhole(ctx, next, geometryChanged);
        if (reregister) await reregisterHotkeys(ctx);
      } catch (e) {
        console.error("Error auto-saving settings:", e);
      }
    })();
  });
}

/** Registers the stored hotkeys again and shows the conflict banner for those that failed. */
export async function reregisterHotkeys(ctx: AppContext): Promise<void> {
  try {
    const results = await registerAllHotkeys();
    console.info("Hotkeys re-registered:", results);
    const conflicts = await getHotkeyConflicts();
    if (conflicts.length > 0) showConflictBanner(ctx, conflicts, CONFLICT_BANNER_REGISTER_TIMER);
  } catch (e) {
    console.error("Error registering hotkeys:", e);
  }
}

// ---------------------------------------------------------------- window geometry

/** A move or resize of the window: its geometry is saved 500 ms after the last one. */
export function scheduleGeometrySave(ctx: AppContext): void {
  ctx.timers.set(GEOMETRY_SAVE, GEOMETRY_SAVE_DELAY_MS, () => {
    void (async () => {
      try {
        const g = await readWindowGeometry();
        await saveWindowGeometry(g.x, g.y, g.width, g.height);
        // The back end ignores what lies outside its limits.
        if (withinSaveLimits(g)) ctx.storedGeometry = g;
      } catch (e) {
        console.error("Error saving window geometry:", e);
      }
    })();
  });
}
