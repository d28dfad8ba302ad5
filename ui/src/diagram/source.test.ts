import { describe, expect, it } from "vitest";
import { extractMermaidCode, isDiagramComplete, splitDiagramContent } from "./source";

describe("extractMermaidCode", () => {
  it.each([
    ["a fence", "Intro\n```mermaid \n graph TD\nA-->B\n```\nmore ```mermaid\nx\n```", "graph TD\nA-->B"],
    ["graph and a blank", "  graph LR\nA-->B ", "graph LR\nA-->B"],
    ["flowchart and a line break", "flowchart\nA-->B", "flowchart\nA-->B"],
    ["graph without a blank", "graphTD", ""],
    ["a sequence diagram", "sequenceDiagram\nA->>B: hi", "sequenceDiagram\nA->>B: hi"],
    ["each keyword", "mindmap\n root", "mindmap\n root"],
    ["exact case only", "Graph TD\nA-->B", ""],
    ["prose", "The diagram shows A and B.", ""],
  ])("%s", (_, text, code) => {
    expect(extractMermaidCode(text)).toBe(code);
  });
});

describe("splitDiagramContent", () => {
  it.each([
    [
      "mermaid, then the ASCII separator",
      "```mermaid\ngraph TD\nA-->B\n```\n\n--- ASCII DIAGRAM ---\nA -> B\n",
      { mermaidCode: "graph TD\nA-->B", asciiContent: "A -> B" },
    ],
    [
      "a separator in any case and spacing",
      "graph TD\nA-->B\n---ascii \n diagram---\n[A]->[B]",
      { mermaidCode: "graph TD\nA-->B", asciiContent: "[A]->[B]" },
    ],
    [
      "a separator with no diagram keyword before it",
      "Boxes:\n--- ASCII DIAGRAM ---\n+--+\n|A |\n+--+",
      { mermaidCode: "", asciiContent: "+--+\n|A |\n+--+" },
    ],
    [
      "text around a fence",
      "Before.\n```mermaid\ngraph LR\nA-->B\n```\nAfter.",
      { mermaidCode: "graph LR\nA-->B", asciiContent: "Before.\n\nAfter." },
    ],
    ["only a graph", "graph TD\n  A-->B\n", { mermaidCode: "graph TD\n  A-->B", asciiContent: "" }],
    ["only prose", "  Just words.  ", { mermaidCode: "", asciiContent: "Just words." }],
  ])("%s", (_, content, split) => {
    expect(splitDiagramContent(content)).toEqual(split);
  });
});

describe("isDiagramComplete", () => {
  it.each([
    ["graph TD\nA-->B", true],
    ["graph TD\nA-->", false],
    ["graph TD\nA --> ", false],
    ["graph TD\nA --", false],
    ["graph TD\nA -->|label|", false],
    ["graph TD\nA -->|label| ", false],
    ["graph TD\nA -->|lab", true],
    ["graph TD\nA[Start", false],
    ["graph TD\nA[", false],
    ["graph TD\nA(", false],
    ["graph TD\nA -->|", false],
    ["sequenceDiagram\nA->>B:", false],
    ["graph TD\nA[Start] --> B[Stop\nC --> D", false],
    ["graph TD\nA[Start] --> B[Stop]\n", true],
    ["graph TD\nA[[sub]] --> B", true],
  ])("%j is complete: %s", (code, complete) => {
    expect(isDiagramComplete(code)).toBe(complete);
  });
});
