// The diagram library: its own chunk, fetched at the first diagram (or
// ahead of it, while the page is idle) and shared by every view of the page;
// initialised before each render so the picture follows the current theme.
import type { Mermaid, MermaidConfig } from "mermaid";
import { pageStyleNonce } from "../shell/nonce";
import { readThemeColors, type ThemeColors } from "./colors";

let loading: Promise<Mermaid> | null = null;

/** Loads the library once; a failed load is kept, so later renders fail the same way. */
export function loadMermaid(): Promise<Mermaid> {
  loading ??= import("mermaid").then((m) => m.default);
  return loading;
}

export function mermaidSettings(c: ThemeColors): MermaidConfig {
  return {
    startOnLoad: false,
    theme: "base",
    themeVariables: {
      primaryColor: c.bgSecondary,
      primaryTextColor: c.text,
      primaryBorderColor: c.border,
      lineColor: c.text,
      arrowheadColor: c.text,
      secondaryColor: c.warning,
      tertiaryColor: c.accent,
      background: c.bg,
      mainBkg: c.bgSecondary,
      nodeBorder: c.border,
      clusterBkg: c.bgHighlight,
      clusterBorder: c.border,
      titleColor: c.text,
      edgeLabelBackground: c.bgSecondary,
      attributeBackgroundColorEven: c.bgSecondary,
      attributeBackgroundColorOdd: c.bg,
    },
    flowchart: {
      htmlLabels: true,
      curve: "basis",
      nodeSpacing: 60,
      rankSpacing: 60,
      padding: 15,
      useMaxWidth: false,
    },
    // Labels may hold the bold and break tags our rewriting adds. The
    // stricter levels keep them too, but run the sanitiser over the whole
    // picture, whose parse the page's policy reports for every style element
    // in it; links and handlers are scrubbed from the picture instead
    // (scrubDiagramSvg), and no callback is ever bound.
    securityLevel: "loose",
  };
}

// While the library renders, the style elements it creates get the page's
// nonce: without it the policy refuses them and labels are measured unstyled.
let noncedRenders = 0;
let plainCreateElement: Document["createElement"] | null = null;

function beginNoncedStyles(nonce: string): void {
  if (noncedRenders++ > 0 || !nonce) return;
  const original = document.createElement;
  plainCreateElement = original;
  document.createElement = function (this: Document, tag: string, options?: ElementCreationOptions) {
    const el = original.call(this, tag, options);
    if (el.localName === "style") el.setAttribute("nonce", nonce);
    return el;
  } as Document["createElement"];
}

function endNoncedStyles(): void {
  if (--noncedRenders > 0 || !plainCreateElement) return;
  document.createElement = plainCreateElement;
  plainCreateElement = null;
}

/** Renders `code` to SVG text under element id `id`. */
export async function renderMermaid(mermaid: Mermaid, id: string, code: string, nonce: string): Promise<string> {
  beginNoncedStyles(nonce);
  try {
    const { svg } = await mermaid.render(id, code);
    return svg;
  } finally {
    endNoncedStyles();
    // A failed render leaves its scratch element (an error picture) at the end of the page.
    document.getElementById(`d${id}`)?.remove();
  }
}

// Without requestIdleCallback (older WebKit), a while after the call.
const IDLE_FALLBACK_MS = 1000;

function whenIdle(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === "function") requestIdleCallback(() => resolve(), { timeout: 5000 });
    else setTimeout(resolve, IDLE_FALLBACK_MS);
  });
}

let preloading: Promise<void> | null = null;

/**
 * Loads the library and draws a small flowchart with it, each step when the
 * page is idle: the library's evaluation (tens of ms in one task), the
 * flowchart's and the layout's chunks and their first run happen before an
 * answer's first diagram, not in the middle of its stream. Once per page; a
 * failure shows when a diagram is drawn.
 */
export function preloadMermaid(): Promise<void> {
  preloading ??= whenIdle()
    .then(loadMermaid)
    .then(async (mermaid) => {
      await whenIdle();
      mermaid.initialize(mermaidSettings(readThemeColors()));
      await renderMermaid(mermaid, `warm-${Date.now()}`, "flowchart LR\n  a[A] --> b[B]", pageStyleNonce());
    })
    .catch(() => {});
  return preloading;
}
