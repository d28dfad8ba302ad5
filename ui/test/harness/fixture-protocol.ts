// What the browser tests and the fixture page say to each other. Shared by
// both sides; nothing here may need Node or the DOM.

/** Marks a property that the fixture page turns into a recording callback. */
export const FN_MARKER = "__fixtureFn";

export interface FnMarker {
  [FN_MARKER]: string;
}

/** A callback property that records its calls under `name`. */
export function fn(name: string): FnMarker {
  return { [FN_MARKER]: name };
}

export interface MountOptions {
  /**
   * Controlled properties kept in the fixture's state: { value: "onChange" }
   * makes the first argument of every onChange call the new value.
   */
  bind?: Record<string, string>;
  /** data-theme of the document (default "GitHubDark"). */
  theme?: string;
  /** data-mode of the document (default "coding"). */
  mode?: string;
  /** Style of the box around the component (default: 16px padding). */
  style?: Record<string, string | number>;
}

export interface RecordedCall {
  name: string;
  /** The arguments as JSON values (events become { type }, elements their tag). */
  args: unknown[];
}

export interface FixtureApi {
  /** Every mountable module, as its path under src/ without the extension. */
  modules(): string[];
  mount(module: string, exportName: string, props: Record<string, unknown>, options?: MountOptions): Promise<void>;
  /** Renders the mounted component again with these properties merged in. */
  update(props: Record<string, unknown>): Promise<void>;
  calls(name?: string): RecordedCall[];
  unmount(): void;
}

declare global {
  interface Window {
    __fixture?: FixtureApi;
  }
}
