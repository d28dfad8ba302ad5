// A growing Markdown text drawn into a box: the box's children are the
// elements one conversion of the whole text makes (the stylesheet treats
// the last of them apart). While the text grows, the chunks that cannot
// change any more stay as they are; only the last one is converted again,
// and its elements are changed in place where they are of the same kind, so
// the box's children change only when a block begins. A chunk that
// continues a list puts its items into that list's element.
import { renderMarkdown } from "./markdown";
import { createMarkdownChunker, type MarkdownChunk } from "./markdownChunks";

/** Keeps `box` showing the text it is called with, which mostly grows. */
export function createMarkdownBox(box: Element): (text: string) => void {
  const chunks = createMarkdownChunker();
  let settled: readonly MarkdownChunk[] = [];
  // The open chunk's nodes in the box, and, when it continues a list, its
  // items in that list.
  let open: ChildNode[] = [];
  let items: ChildNode[] = [];
  let list: Element | null = null;

  return (text) => {
    const now = chunks(text);
    if (settled.length > now.settled.length || settled.some((chunk, i) => now.settled[i] !== chunk)) {
      box.replaceChildren();
      settled = [];
      open = [];
      items = [];
      list = null;
    }
    if (now.settled.length > settled.length) {
      // The open chunk's start settled: its nodes go, the settled chunks' come.
      for (const node of [...open, ...items]) node.remove();
      open = [];
      items = [];
      for (const chunk of now.settled.slice(settled.length)) {
        if (!chunk.continues) {
          box.insertAdjacentHTML("beforeend", renderMarkdown(chunk.text));
          continue;
        }
        const more = continuation(chunk.text);
        // The list that the chunks before end with.
        box.lastElementChild!.append(...more.items);
        box.append(...more.after);
      }
      list = now.open.continues ? box.lastElementChild : null;
    }
    settled = now.settled;
    if (list) {
      const more = continuation(now.open.text);
      items = patch(list, items, more.items);
      open = patch(box, open, more.after);
    } else if (open.length > 0) {
      open = patch(box, open, parsed(renderMarkdown(now.open.text)));
    } else {
      // Nothing to change in place: the text goes in by one parse.
      const before = box.lastChild;
      box.insertAdjacentHTML("beforeend", renderMarkdown(now.open.text));
      for (let n = before ? before.nextSibling : box.firstChild; n; n = n.nextSibling) open.push(n);
    }
  };
}

// An item of the same kind before the chunk's first one makes its list
// loose, as the list it continues is; it is numbered 1, so that no attribute
// sends the HTML through the sanitiser.
const LEAD = /^(?:([-*+])|\d{1,9}([.)]))/;

/** The nodes of a chunk that continues a list: its items, and the nodes after the list. */
function continuation(text: string): { items: ChildNode[]; after: ChildNode[] } {
  const m = LEAD.exec(text)!;
  const lead = `${m[1] ?? `1${m[2]}`} .\n\n`;
  const [list, ...after] = parsed(renderMarkdown(lead + text));
  // The lead item and the line break after it go; so does the break after
  // the list, which the list it continues has after it already (the text
  // there is more when the sanitiser took out an element after the list).
  const items: ChildNode[] = [];
  for (let n = (list as Element).firstElementChild!.nextSibling!.nextSibling; n; n = n.nextSibling) items.push(n);
  const gap = after[0];
  if (gap && gap.nodeValue!.length > 1) gap.nodeValue = gap.nodeValue!.slice(1);
  else after.shift();
  return { items, after };
}

const template = typeof document === "undefined" ? null : document.createElement("template");

/** The nodes of an HTML text, not yet in the page. */
function parsed(html: string): ChildNode[] {
  if (!template) return [];
  template.innerHTML = html;
  return [...template.content.childNodes];
}

/**
 * `fresh` in the place of `old` at the end of `box`; the nodes now there.
 * Nodes of the same kind are kept and changed in place, down the tree, so
 * that a growing paragraph or list changes only where it grows.
 */
function patch(box: Node, old: ChildNode[], fresh: ChildNode[]): ChildNode[] {
  const out: ChildNode[] = [];
  for (let i = 0; i < fresh.length; i++) {
    const was = old[i];
    const now = fresh[i];
    if (was && was.nodeName === now.nodeName && was.nodeType === now.nodeType) {
      if (was.isEqualNode(now)) {
        // As it was.
      } else if (was instanceof Element && now instanceof Element) {
        for (const name of was.getAttributeNames()) if (!now.hasAttribute(name)) was.removeAttribute(name);
        for (const name of now.getAttributeNames()) if (was.getAttribute(name) !== now.getAttribute(name)) was.setAttribute(name, now.getAttribute(name)!);
        patch(was, [...was.childNodes], [...now.childNodes]);
      } else {
        was.nodeValue = now.nodeValue;
      }
      out.push(was);
    } else {
      if (was) was.replaceWith(now);
      else box.appendChild(now);
      out.push(now);
    }
  }
  for (let i = fresh.length; i < old.length; i++) old[i].remove();
  return out;
}
