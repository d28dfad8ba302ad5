// @vitest-environment jsdom
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import DOMPurify from "dompurify";
import { Marked } from "marked";
import { describe, expect, it } from "vitest";
import { oneParagraph, renderMarkdown } from "./markdown";

describe("renderMarkdown", () => {
  it.each([
    ["GitHub-flavoured tables", "| a | b |\n|---|---|\n| 1 | 2 |", "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"],
    ["single line breaks stay", "one\ntwo", "<p>one\ntwo</p>"],
    ["emphasis and code", "**b** *i* `c`", "<p><strong>b</strong> <em>i</em> <code>c</code></p>"],
    ["a fence keeps its language class", "```js \nx\n```", '<pre><code class="language-js">x\n</code></pre>'],
    ["a rule vanishes", "a\n\n---\n\nb", "<p>a</p><p>b</p>"],
    ["a strike loses its strike", "~~gone~~", "<p>gone</p>"],
    ["a style attribute goes", '<p style="color:red">x</p>', "<p>x</p>"],
  ])("%s", (_, text, html) => {
    // Layout white space between tags is the converter's own.
    expect(renderMarkdown(text).trim().replace(/>\n+</g, "><")).toBe(html);
  });

  // Hostile input: whatever survives must be inert.
  it.each([
    ["a script element", "hi <script>window.hit = 1</script>"],
    ["an onerror handler", '<img src="x" onerror="window.hit = 1">'],
    ["a javascript: link", "[click](javascript:window.hit=1)"],
    ["a javascript: link in HTML", '<a href="JaVaScRiPt:window.hit=1">x</a>'],
    ["a data: link to HTML", '<a href="data:text/html,<script>1</script>">x</a>'],
    ["an iframe", '<iframe src="https://example.com"></iframe>'],
    ["an SVG with script", "<svg><script>window.hit=1</script></svg>"],
    ["a form", '<form action="https://example.com"><button>go</button></form>'],
    ["a style element", "<style>body{display:none}</style>"],
  ])("%s is inert", (_, text) => {
    const html = renderMarkdown(text);
    const doc = new DOMParser().parseFromString(html, "text/html");
    const all = [...doc.body.querySelectorAll("*")];
    expect(doc.querySelector("script, iframe, svg, form, style, button")).toBeNull();
    for (const el of all) {
      for (const attr of el.getAttributeNames()) expect(["href", "src", "alt", "class"]).toContain(attr);
      const url = el.getAttribute("href") ?? el.getAttribute("src") ?? "";
      expect(url).not.toMatch(/^\s*(javascript|data:text\/html)/i);
    }
    expect(html).not.toMatch(/window\.hit/);
  });
});

// Texts whose converted HTML skips the sanitiser must give the page the same
// elements as the sanitised HTML: every text of the demo answers, cut as a
// stream cuts them, and texts at the edge of the shortcut.
it("draws every text as its sanitised HTML draws it", { timeout: 60_000 }, () => {
  const converter = new Marked({ gfm: true, breaks: false });
  const allowed = {
    ALLOWED_TAGS: ["p", "br", "strong", "em", "u", "s", "code", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "a", "img", "table", "thead", "tbody", "tr", "th", "td"],
    ALLOWED_ATTR: ["href", "src", "alt", "class"],
  };
  const texts: string[] = [];
  const collect = (v: unknown): void => {
    if (typeof v === "string") texts.push(v);
    else if (v && typeof v === "object") Object.values(v).forEach(collect);
  };
  const root = join(dirname(fileURLToPath(import.meta.url)), "../../../public/demo");
  for (const dir of ["coding", "system-design"]) {
    for (const f of readdirSync(join(root, dir)).filter((f) => f !== "manifest.json")) {
      collect(JSON.parse(readFileSync(join(root, dir, f), "utf8")));
    }
  }
  const edges = ["<p>raw</p>", "a <b>b</b>", "x </li> y", "1. one\n2. two", "3. three", "- [ ] task", "a  \nb", "&lt;p&gt; & <", "`<p>`", "<!-- c -->", "line\n\n    code"];
  const drawn = (html: string) => {
    const box = document.createElement("div");
    box.innerHTML = html;
    return box.innerHTML;
  };
  let cuts = 0;
  for (const text of new Set([...texts, ...edges])) {
    const step = Math.max(7, Math.ceil(text.length / 2));
    for (let n = Math.min(7, text.length); n < text.length + step; n += step) {
      const cut = text.slice(0, n);
      const sanitised = DOMPurify.sanitize(converter.parse(cut, { async: false }), allowed);
      if (drawn(renderMarkdown(cut)) !== drawn(sanitised)) expect({ cut, html: renderMarkdown(cut) }).toEqual({ cut, html: sanitised });
      cuts++;
    }
  }
  expect(cuts).toBeGreaterThan(2000);
});

// A one-paragraph text is converted inline: the HTML must be what the whole
// converter makes of it, for every text the shortcut takes.
it("converts a one-paragraph text as the whole converter does", () => {
  const converter = new Marked({ gfm: true, breaks: false });
  const starts = ["Step", "é", "**b**", "**", "* ", "`c`", "```", "12", "12.", "3)", "1 ", "# ", "> ", "- ", "+ ", "---", "|", ":--", "[a]: /u", "[a]", "<b>", "<!--", "    ", " ", "\t", "_x_", "~~~", "=", ""];
  const parts = [" and ", "**bold**", "*it*", "`code`", "[a][b]", "[l](http://x.y)", "www.x.y", "<i>", "&amp;", "\\", "  \n", "\n", "\n\n", " \n", "x_y_", "~~s~~", "\t", " | ", "1. ", "<", "!"];
  let seed = 7;
  const pick = <T,>(xs: T[]) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return xs[seed % xs.length];
  };
  let taken = 0;
  for (let n = 0; n < 6000; n++) {
    let text = pick(starts);
    for (let k = pick([1, 2, 3, 4, 5]); k > 0; k--) text += pick(parts) + (pick([0, 1]) ? pick(starts) : "w");
    if (!oneParagraph(text)) continue;
    taken++;
    expect(`<p>${converter.parseInline(text, { async: false })}</p>\n`, text).toBe(converter.parse(text, { async: false }));
  }
  expect(taken).toBeGreaterThan(500);
  expect(["Step 1: the **input**", "`a` then b\nCase 2", "10 items\nmore"].every(oneParagraph)).toBe(true);
  expect(["12. twelve", "a\n- b", "a\n\nb", "a ", "a\r\nb", "[a]: /u", "a\n    b", "a\n1) b", "```\nx"].some(oneParagraph)).toBe(false);
});
