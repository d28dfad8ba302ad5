// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { demoAnswers } from "../../test/unit/demoAnswers";
import { createContentBlockSplitter, splitContentBlocks } from "./blocks";
import { renderMarkdown } from "./markdown";
import { createMarkdownBox } from "./markdownBox";
import { createMarkdownChunker } from "./markdownChunks";

// The elements an HTML text gives the page (the sanitiser writes some text escapes apart).
const drawn = (html: string) => {
  const box = document.createElement("div");
  box.innerHTML = html;
  return box.innerHTML;
};

// Every `step`-th prefix of `text` drawn into one box as the page draws it: each leaves the box as the prefix converted whole does.
function expectSameAsWhole(text: string, step: number) {
  const box = document.createElement("div");
  const draw = createMarkdownBox(box);
  for (let n = step; n < text.length + step; n += step) {
    const prefix = text.slice(0, n);
    draw(prefix);
    const want = drawn(renderMarkdown(prefix));
    if (box.innerHTML !== want) expect({ prefix, html: box.innerHTML }).toEqual({ prefix, html: want });
  }
}

const TRICKY: [string, string][] = [
  ["paragraphs and headings", "# Title\n\nFirst paragraph\nwith two lines.\n\n## Next\n\nSecond *one*.\n\nThird `code`.\n"],
  ["a loose list, then a paragraph", "- one\n\n- two\n\n  continued, indented\n\n- three\n\nAfter the list.\n\nMore.\n"],
  ["numbered lists across blank lines", "1. first\n\n2. second\n\n10) third\n\nText\n\n3. again\n"],
  ["nested lists", "- a\n  - b\n\n    deep text\n\n- c\n\nEnd\n"],
  ["fences with blank lines inside", "Before\n\n```\ncode\n\nmore code\n```\n\nMiddle\n\n~~~python\nx = 1\n\n\ny = 2\n~~~\n\nAfter\n"],
  ["an indented code block", "Text\n\n    indented code\n\n    more of it\n\nText again\n"],
  ["tables and quotes", "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n>\n> still\n\n> another quote\n\nPlain\n"],
  ["a reference defined after its use", "See [the docs][d].\n\nMore text.\n\n[d]: https://example.com/docs\n\nLast.\n"],
  ["a raw HTML block over blank lines", "Intro\n\n<pre>\nline\n\nline\n</pre>\n\nOutro\n\n<!-- note\n\nstill -->\n\nEnd\n"],
  ["setext headings and rules", "Title\n=====\n\nText\n\n---\n\nSub\n---\n\nEnd\n"],
  ["CRLF line ends", "One\r\n\r\nTwo\r\n\r\n- item\r\n\r\nThree\r\n"],
  ["a fence opened in a list item, then one at the top", "- a\n  ```\n\nPara\n\n```\n\nMore, as code\n\n```\n\nAfter\n"],
  ["a fence line in an HTML block", "<div>\n```\n</div>\n\nText\n\n~~~\n\nMore, as code\n\n~~~\n\n```\n\nCode again\n"],
];

describe("createMarkdownChunker", () => {
  it.each(TRICKY)("%s: the chunks' HTML is the whole text's at every step", { timeout: 60_000 }, (_name, text) => {
    expectSameAsWhole(text, 1);
    expectSameAsWhole(text.repeat(3), 7);
  });

  it("gives the HTML of the whole text for every text of the demo answers, cut as a stream cuts it", { timeout: 60_000 }, () => {
    const texts: string[] = [];
    const collect = (v: unknown): void => {
      if (typeof v === "string") texts.push(v);
      else if (Array.isArray(v)) v.forEach(collect);
      else if (v && typeof v === "object") Object.values(v).forEach(collect);
    };
    for (const [, json] of demoAnswers()) collect(JSON.parse(json));
    // The long ones, and all of them joined by blank lines: one text of many blocks.
    const long = texts.filter((t) => t.length > 300);
    for (const text of long) expectSameAsWhole(text, 41);
    expectSameAsWhole(long.slice(0, 40).join("\n\n"), 997);
  });

  it("keeps settled chunks while the text grows, and starts afresh on a text that does not extend the last", () => {
    const read = createMarkdownChunker();
    // A chunk ends where a complete line starts a block of its own.
    const first = read("One.\n\nTwo.\n\nThr");
    expect(first).toEqual({ settled: ["One.\n\n"], open: "Two.\n\nThr" });
    const second = read("One.\n\nTwo.\n\nThree.\n\nFo");
    expect(second.settled[0]).toBe(first.settled[0]);
    expect(second).toEqual({ settled: ["One.\n\n", "Two.\n\n"], open: "Three.\n\nFo" });
    expect(read("Other.\n\nText\n")).toEqual({ settled: ["Other.\n\n"], open: "Text\n" });
  });
});

describe("createContentBlockSplitter", () => {
  it("splits every prefix as splitContentBlocks does, keeping blocks before the last fence", () => {
    const text = "Intro\n```python\nx = 1\n```\nMiddle\n```mermaid\ngraph LR\nA-->B\n```\n```\n{}\n```\nEnd\n```mermaid\nopen";
    const split = createContentBlockSplitter();
    let before: ReturnType<typeof split> = [];
    for (let n = 0; n <= text.length; n++) {
      const blocks = split(text.slice(0, n));
      expect(blocks).toEqual(splitContentBlocks(text.slice(0, n)));
      // A complete fence's block, once there, is the same object.
      for (let i = 0; i < before.length - 1 && before[i].type === "code"; i++) expect(blocks[i]).toBe(before[i]);
      before = blocks;
    }
    expect(split("```mermaid\nfresh")).toEqual(splitContentBlocks("```mermaid\nfresh"));
  });
});
