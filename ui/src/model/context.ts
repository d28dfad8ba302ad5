// What every App operation works with: the state store and the holders that
// are not drawn (timers, guards, caches). Operations are plain functions that
// take this context, so a flow can be driven without rendering the App.
import { createStore, type Store } from "./store";
import { initialAppState, type AppState } from "./state";
import type { Settings } from "../shell/types/settings";
import type { WindowGeometry } from "./geometry";

/** Named single-shot timers: setting a name again replaces its pending timer. */
export class Timers {
  private readonly pending = new Map<string, ReturnType<typeof setTimeout>>();
  private stopped = false;

  set(name: string, ms: number, fn: () => void): void {
    this.clear(name);
    if (this.stopped) return;
    const id = setTimeout(() => {
      this.pending.delete(name);
      fn();
    }, ms);
    this.pending.set(name, id);
  }

  clear(name: string): void {
    const id = this.pending.get(name);
    if (id !== undefined) {
      clearTimeout(id);
      this.pending.delete(name);
    }
  }

  has(name: string): boolean {
    return this.pending.has(name);
  }

  /** Cancels everything; later `set` calls do nothing. */
  stop(): void {
    this.stopped = true;
    for (const id of this.pending.values()) clearTimeout(id);
    this.pending.clear();
  }
}

/** Position and size of the window as `moveWindow` last requested it, in logical pixels. */
export interface MoveCache {
  x: number;
  y: number;
  width: number;
  height: number;
  monitorX: number;
  monitorY: number;
  monitorW: number;
  monitorH: number;
}

/** Scroll positions kept across the switch from the streamed to the finished solution. */
export interface ViewingState {
  scrollTop: number;
  scrollLeft: number;
  diagrams: { index: number; scrollLeft: number }[];
}

/** The settings save that waits for its delay, and what it owes besides the write. */
export interface PendingSave {
  record: Settings;
  /** Hotkeys changed: register them again after the write. */
  reregister: boolean;
  /** The record changed the window geometry on purpose. */
  geometryChanged: boolean;
}

export interface AppContext {
  store: Store<AppState>;
  timers: Timers;
  /** True for 100 ms after `resetSession`: completions of passes are dropped. */
  resetting: boolean;
  /** False once the App is gone: late callbacks change nothing. */
  mounted: boolean;
  moveCache: MoveCache | null;
  viewingState: ViewingState | null;
  /** The solution container of the view on screen (streamed or finished). */
  solutionContainer: HTMLElement | null;
  /** The window geometry the settings file holds as far as the page knows (see settingsSync). */
  storedGeometry: WindowGeometry | null;
  pendingSave: PendingSave | null;
  /** The window has been shown and the page made opaque. */
  revealed: boolean;
  /** Run once when the window is revealed. */
  afterReveal: (() => void)[];
  /** The conflict banner's count runs from when the user can see it. */
  conflictBanner: ConflictBannerHolder;
}

export interface ConflictBannerHolder {
  /** The banner is on screen in a shown window. */
  drawn: boolean;
  /** Hide timers asked for while it was not: armed once it is. */
  pending: Set<string>;
}

export function createAppContext(initial: Partial<AppState> = {}): AppContext {
  return {
    store: createStore<AppState>({ ...initialAppState(), ...initial }),
    timers: new Timers(),
    resetting: false,
    mounted: true,
    moveCache: null,
    viewingState: null,
    solutionContainer: null,
    storedGeometry: null,
    pendingSave: null,
    revealed: false,
    afterReveal: [],
    conflictBanner: { drawn: false, pending: new Set() },
  };
}

/** Ends the context with its App: timers cancelled, late callbacks ignored. */
export function disposeAppContext(ctx: AppContext): void {
  ctx.mounted = false;
  ctx.timers.stop();
}
