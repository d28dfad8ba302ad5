import { describe, expect, it } from "vitest";
import { guessCodeLanguage, splitContentBlocks } from "./blocks";

describe("splitContentBlocks", () => {
  it.each([
    ["plain text", "Just **text**.", [{ type: "text", content: "Just **text**." }]],
    ["blank text", "  \n", [{ type: "text", content: "  \n" }]],
    [
      "text, code, text",
      "Intro:\n```python\n  x = 1\n```\nAfter.",
      [
        { type: "text", content: "Intro:\n" },
        { type: "code", content: "x = 1", language: "python" },
        { type: "text", content: "\nAfter." },
      ],
    ],
    [
      "blank text between fences is dropped",
      "```sql\nSELECT 1\n```\n\n```\n{}\n```\n",
      [
        { type: "code", content: "SELECT 1", language: "sql" },
        { type: "code", content: "{}", language: "javascript" },
      ],
    ],
    [
      "a tag followed by blanks is no fence",
      "```js \nlet x\n```",
      [{ type: "text", content: "```js \nlet x\n```" }],
    ],
    [
      "a mermaid fence is a code block in mermaid",
      "```mermaid\ngraph TD\nA-->B\n```",
      [{ type: "code", content: "graph TD\nA-->B", language: "mermaid" }],
    ],
    [
      "an open mermaid fence at the start waits",
      "```mermaid  \ngraph TD\nA-->",
      [{ type: "incomplete-mermaid", content: "```mermaid  \ngraph TD\nA-->" }],
    ],
    [
      "an open mermaid fence after text is Markdown",
      "See:\n```mermaid\ngraph TD",
      [{ type: "text", content: "See:\n```mermaid\ngraph TD" }],
    ],
    [
      "an open mermaid fence right after a complete fence waits",
      "```go\nx := 1\n``````mermaid\ngraph LR",
      [
        { type: "code", content: "x := 1", language: "go" },
        { type: "incomplete-mermaid", content: "```mermaid\ngraph LR" },
      ],
    ],
    [
      "an open mermaid fence after a complete fence and a line break is Markdown",
      "```go\nx := 1\n```\n```mermaid\ngraph LR",
      [
        { type: "code", content: "x := 1", language: "go" },
        { type: "text", content: "\n```mermaid\ngraph LR" },
      ],
    ],
    [
      "Windows line breaks",
      "```ts\r\nconst a = 1;\r\n```",
      [{ type: "code", content: "const a = 1;", language: "typescript" }],
    ],
  ])("%s", (_, text, blocks) => {
    expect(splitContentBlocks(text)).toEqual(blocks);
  });
});

describe("guessCodeLanguage", () => {
  it.each([
    ["mermaid", "", "mermaid"],
    [" SQL ", "", "sql"],
    ["postgres", "", "sql"],
    ["Py", "", "python"],
    ["json", '{"a": 1}', "javascript"],
    ["ts", "", "typescript"],
    ["java", "", "java"],
    ["golang", "", "go"],
    ["c", "", "cpp"],
    ["cs", "", "csharp"],
    ["yaml", "a: 1", "plaintext"],
    ["bash", "echo hi", "plaintext"],
    ["http", "GET / HTTP/1.1", "plaintext"],
    ["rust", "fn main() {}", "plaintext"],
    // Guessed from the body: SQL words first, whole words, any case.
    ["", "select * from t", "sql"],
    ["", "from collections import deque", "sql"],
    ["", "CREATE  TABLE x (id int)", "sql"],
    ["", "selected = dropped + 1", "plaintext"],
    ["", "{}", "javascript"],
    ["", '[1, 2, "x"]', "javascript"],
    ["", "def f(x):\n    return x", "python"],
    ["", "print(42)", "python"],
    ["", "if __name__ == '__main__':", "python"],
    ["", "const f = async (x) => x", "javascript"],
    ["", "Function Foo()", "javascript"],
    ["", "just words", "plaintext"],
  ])("tag %j, body %j gives %s", (tag, body, language) => {
    expect(guessCodeLanguage(tag, body)).toBe(language);
  });
});
