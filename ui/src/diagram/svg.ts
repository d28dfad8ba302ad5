// Final touches to the SVG text of a rendered diagram.

const rem = (px: number) => `${(px / 14).toFixed(3)}rem`;

const nonceAttribute = (nonce?: string) => (nonce ? ` nonce="${nonce.replace(/[^\w+/=-]/g, "")}"` : "");

/**
 * Adds a style element before the first `</svg>`: thicker edges, bold node
 * labels at `fontSize`, lighter edge labels. Under the page's policy a style
 * element applies only with the page's `nonce`.
 */
export function tuneDiagramSvg(svg: string, fontSize = 11, nonce?: string): string {
  const end = svg.indexOf("</svg>");
  if (end < 0) return svg;
  // Scoped by the picture's id, so these rules outrank the library's own.
  const id = /^\s*<svg\b[^>]*?\sid="([A-Za-z][\w-]*)"/.exec(svg)?.[1];
  const scope = id ? `#${id} ` : "";
  const node = rem(Math.max(8, fontSize));
  const edge = rem(Math.max(8, fontSize - 2));
  const css =
    `${scope}.edgePath path,${scope}.flowchart-link{stroke-width:2.5px}` +
    `${scope}.nodeLabel,${scope}.nodeLabel p,${scope}.nodeLabel span{font-weight:600;font-size:${node}}` +
    `${scope}.edgeLabel,${scope}.edgeLabel p,${scope}.edgeLabel span{font-size:${edge};font-weight:500}` +
    `${scope}.edgeLabel rect{opacity:0.85}` +
    // Labels were measured at the library's own size: keep them centred in their boxes at ours.
    `${scope}.label foreignObject>div{display:block!important;width:100%}`;
  return `${svg.slice(0, end)}<style${nonceAttribute(nonce)}>${css}</style>${svg.slice(end)}`;
}

/**
 * Gives the library's own style element (the first child of the picture) the
 * page's nonce. Style elements anywhere else, such as inside labels, stay
 * without it and so never apply.
 */
export function nonceLeadingStyle(svg: string, nonce: string): string {
  return svg.replace(/^(\s*<svg\b[^>]*>)<style\b[^>]*>/, `$1<style${nonceAttribute(nonce)}>`);
}

/**
 * The picture without links or event handlers: `<a>` elements give way to
 * their children; `href` (of any namespace) and every `on…` attribute go.
 * Parsed as the page parses it when inserted, and scrubbed again until a
 * pass finds nothing, so no link comes back on the page's own parse.
 */
export function scrubDiagramSvg(svg: string): string {
  let text = svg;
  for (let pass = 0; pass < 3; pass++) {
    const template = document.createElement("template");
    template.innerHTML = text;
    if (!scrubLinks(template.content)) return text;
    text = template.innerHTML;
  }
  throw new Error("the diagram still holds links after scrubbing");
}

function scrubLinks(root: DocumentFragment): boolean {
  let changed = false;
  for (const a of [...root.querySelectorAll("a")]) {
    a.replaceWith(...a.childNodes);
    changed = true;
  }
  for (const el of root.querySelectorAll("*")) {
    for (const attr of [...el.attributes]) {
      if (attr.localName === "href" || /^on/i.test(attr.name)) {
        el.removeAttributeNode(attr);
        changed = true;
      }
    }
  }
  return changed;
}
