// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderMarkdown } from "./markdown";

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
