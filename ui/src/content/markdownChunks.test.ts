// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { demoAnswers } from "../../test/unit/demoAnswers";
import { createContentBlockSplitter, splitContentBlocks } from "./blocks";
import { renderMarkdown } from "./markdown";
import { createMarkdownBox } from "./markdownBox";
import { createMarkdownChunker, type MarkdownChunks } from "./markdownChunks";

// The elements an HTML text gives the page (the sanitiser writes some text escapes apart).
const drawn = (html: string) => {
  const box = document.createElement("div");
  box.innerHTML = html;
  return box.innerHTML;
};

const chunks = ({ settled, open }: MarkdownChunks) => [...settled, open].map((c) => (c.continues ? "+" : "") + c.text);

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
  ["a loose numbered list from 0", "0. Zero, a paragraph.\n\n1. One *em*\nand a lazy line.\n\n2. Two\n\n3. Three\n\n4. Four\n"],
  ["a loose numbered list from 1", "1. One\n\n2. Two\n\n3. Three `code`\n\n4. Four\n"],
  ["a loose numbered list from 7", "7. Seven\n\n8. Eight\n\n9. Nine\n\n10. Ten\n\n11. Eleven\n"],
  ["loose bullet lists", "- a\n\n- b\n\n- c\n\n- d\n\n* e\n\n* f\n\n* g\n\n+ h\n\n+ i\n\n+ j\n"],
  ["a list that turns loose after tight items", "- a\n- b\n- c\n\n- d\n- e\n\n- f\n\n1) g\n2) h\n\n3) i\n"],
  ["items with indented paragraphs and nested lists", "1. a\n\n   more of a\n\n2. b\n   - x\n   - y\n\n3. c\n\n   - p\n\n   - q\n\n4. d\n   1. deep\n\n      deeper\n\n5. e\n\n       indented code\n\n6. f\n"],
  ["a list, then a paragraph and a list again", "1. a\n\n2. b\n\n3. c\n\nAfter the list.\n\n4. d\n\n5. e\n\n6. f\n"],
  ["lists of other markers one after another", "1. a\n\n2. b\n\n3. c\n\n- d\n\n- e\n\n- f\n\n1) g\n\n2) h\n\n3) i\n\n* j\n\n4. k\n"],
  ["a list that a heading or a quote ends", "1. a\n\n2. b\n\n3. c\n# Head\n4. d\n\n5. e\n\n6. f\n> quote\n\n7. g\n"],
  ["a list after a paragraph line", "Steps:\n- a\n\n- b\n\n- c\n"],
  ["fences inside items", "1. a\n\n   ```\n   code\n\n   more\n   ```\n\n2. b\n\n3. ```\n   open fence\n\n\n4. c\n\n5. d\n\n       ~~~\n       x\n\n\n6. e\n\n7. f\n   ~~~\n   y\n   ~~~\n\n8. g\n   - ```\n     open in a nested item\n\n\n9. h\n\n10. i\n"],
  ["a fence left open in an item, then one at the top", "1. a\n   ```\n   x\n\n2. b\n\n```\n\n3. c\n\n4. d\n"],
  ["raw HTML inside items", "1. a\n\n2. <div>x</div>\n\n\n3. b\n\n4. <div>y</div>\n\n5. <span>c</span>\n\n6. d\n\n7. <!-- note\n\n8. e\n"],
  ["task items, empty items and rules", "- [ ] one\n\n- [x] two\n\n-\n\n- three\n\n- - -\n\n- four\n\n* * *\n\n- five\n"],
  ["a reference defined inside an item", "1. See [the docs][d].\n\n2. b\n\n3. [d]: https://example.com/docs\n\n4. c\n"],
  ["a loose list with CRLF line ends", "0. a\r\n\r\n1. b\r\n\r\n2. c\r\n\r\n3. d\r\n  lazy\r\n\r\n- e\r\n"],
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
    expect(chunks(first)).toEqual(["One.\n\n", "Two.\n\nThr"]);
    const second = read("One.\n\nTwo.\n\nThree.\n\nFo");
    expect(second.settled[0]).toBe(first.settled[0]);
    expect(chunks(second)).toEqual(["One.\n\n", "Two.\n\n", "Three.\n\nFo"]);
    expect(chunks(read("Other.\n\nText\n"))).toEqual(["Other.\n\n", "Text\n"]);
  });

  // "+" marks a chunk that continues the list before it.
  it.each([
    ["a loose list goes on an item a chunk once it is loose", "0. a\n\n1. b\n\n2. c\n\n3. d\n", ["0. a\n\n1. b\n\n", "+2. c\n\n", "+3. d\n"]],
    ["a tight list is not cut until a blank line has made it loose", "- a\n- b\n\n- c\n\n- d\n", ["- a\n- b\n\n- c\n\n", "+- d\n"]],
    ["an item of another marker starts a list afresh", "- a\n\n- b\n\n1. c\n\n1) d\n\nText\n", ["- a\n\n- b\n\n", "1. c\n\n", "1) d\n\n", "Text\n"]],
    ["a list goes on after a chunk of one item", "1. a\n\n2. b\n\n3. c\n\n4. d\n# H\n5. e\n", ["1. a\n\n2. b\n\n", "+3. c\n\n", "+4. d\n# H\n5. e\n"]],
    ["no cut after an item whose open fence takes in the blank lines", "1. a\n\n2. ```\n   x\n\n\n3. b\n\n4. c\n", ["1. a\n\n2. ```\n   x\n\n\n3. b\n\n", "+4. c\n"]],
    ["a rule is not an item", "- a\n\n- b\n\n- - -\n\n- c\n", ["- a\n\n- b\n\n", "- - -\n\n", "- c\n"]],
    ["a reference defined in an item leaves the text uncut", "1. a\n\n2. b\n\n3. c\n\n- [d]: /x\n", ["1. a\n\n2. b\n\n3. c\n\n- [d]: /x\n"]],
  ])("%s", (_name, text, want) => {
    expect(chunks(createMarkdownChunker()(text))).toEqual(want);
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
