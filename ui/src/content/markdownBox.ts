// A growing Markdown text drawn into a box: the box's children are the
// elements one conversion of the whole text makes (the stylesheet treats
// the last of them apart). While the text grows, the chunks that cannot
// change any more stay as they are; only the last one is converted again,
// and its elements are changed in place where they are of the same kind, so
// the box's children change only when a block begins.
import { renderMarkdown } from "./markdown";
import { createMarkdownChunker } from "./markdownChunks";

/** Keeps `box` showing the text it is called with, which mostly grows. */
export function createMarkdownBox(box: Element): (text: string) => void {
  const chunks = createMarkdownChunker();
  let settled: readonly string[] = [];
  // The open chunk's nodes.
  let open: ChildNode[] = [];

  return (text) => {
    const now = chunks(text);
    if (settled.length > now.settled.length || settled.some((chunk, i) => now.settled[i] !== chunk)) {
      box.replaceChildren();
      settled = [];
      open = [];
    }
    if (now.settled.length > settled.length) {
      // The open chunk's start settled: its nodes go, the settled chunks' come.
      for (const node of open) node.remove();
      open = [];
      for (const chunk of now.settled.slice(settled.length)) box.insertAdjacentHTML("beforeend", renderMarkdown(chunk));
    }
    settled = now.settled;
    if (open.length > 0) {
      open = patch(box, open, parsed(renderMarkdown(now.open)));
    } else {
      // Nothing to change in place: the text goes in by one parse.
      const before = box.lastChild;
      box.insertAdjacentHTML("beforeend", renderMarkdown(now.open));
      for (let n = before ? before.nextSibling : box.firstChild; n; n = n.nextSibling) open.push(n);
    }
  };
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
 * that a growing paragraph or list changes only its last part.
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
