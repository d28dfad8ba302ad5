import { describe, expect, it } from "vitest";
import type { ThemeColors } from "./colors";
import { NODE_SHAPE_PATTERNS, classifyNodeShape, splitIdentifierWords, styleNodeShapes, withAlpha } from "./shapes";

const colors: ThemeColors = {
  bg: "#000000",
  bgSecondary: "#111111",
  bgHighlight: "#222222",
  surface: "#333333",
  text: "#eeeeee",
  textSecondary: "#aaaaaa",
  accent: "#0000ff",
  border: "#444444",
  success: "#00ff00",
  info: "#00ffff",
  warning: "#ffaa00",
  danger: "#ff0000",
  onSemantic: "#000000",
};

const DEFAULT = "    classDef default fill:#00ffff1a,stroke:#00ffff,stroke-width:1.5px,color:#eeeeee";
const CLASSES = {
  cylinder: "    classDef cylinder fill:#ff000033,stroke:#ff0000,stroke-width:2px,color:#eeeeee",
  hexagon: "    classDef hexagon fill:#ffaa0033,stroke:#ffaa00,stroke-width:2px,color:#eeeeee",
  diamond: "    classDef diamond fill:#0000ff33,stroke:#0000ff,stroke-width:2px,color:#eeeeee",
  rounded: "    classDef rounded fill:#00ff0033,stroke:#00ff00,stroke-width:2px,color:#eeeeee",
};

describe("withAlpha", () => {
  it.each([
    ["#83a598", 0.1, "#83a5981a"],
    ["#83A598", 0.2, "#83A59833"],
    ["#abc", 0.2, "#aabbcc33"],
    ["abc", 1, "#aabbccff"],
    ["#12345", 0.2, "#12345"],
    ["#12zz56", 0.2, "#12zz56"],
    ["rgb(1, 2, 3)", 0.2, "rgb(1, 2, 3)"],
  ])("%s at %f", (colour, alpha, out) => {
    expect(withAlpha(colour, alpha)).toBe(out);
  });
});

describe("splitIdentifierWords", () => {
  it.each([
    ["userDB", ["user", "db"]],
    ["order_service-v2.main", ["order", "service", "v2", "main"]],
    ["  Web   Client ", ["web", "client"]],
    ["HTTPServer", ["httpserver"]],
    ["", []],
  ])("%j", (text, words) => {
    expect(splitIdentifierWords(text)).toEqual(words);
  });
});

describe("classifyNodeShape", () => {
  it.each([
    ["DB", "Postgres", "cylinder"],
    ["userCache", "Sessions", "cylinder"],
    ["Q", "Kafka", "hexagon"],
    ["LB", "Load Balancer", "diamond"],
    ["X", "load-balancer", "diamond"],
    ["apiGw", "Edge", "diamond"],
    ["Bus", "Event Bus", "hexagon"],
    ["S", "event_stream", "hexagon"],
    ["PS", "Pub/Sub", "hexagon"],
    ["C", "Client", "rounded"],
    ["webApp", "Dashboard", "rounded"],
    // The first shape of the table wins: a cache in front of a queue is a store.
    ["cacheQueue", "x", "cylinder"],
    ["Svc", "Order Service", null],
    ["Dbx", "Postgresql", null],
  ])("%s %j is %s", (id, label, shape) => {
    expect(classifyNodeShape(id, label)).toBe(shape);
  });

  it("tries the shapes in the table's order", () => {
    expect(NODE_SHAPE_PATTERNS.map((p) => p.shape)).toEqual(["cylinder", "hexagon", "diamond", "rounded"]);
  });
});

describe("styleNodeShapes", () => {
  it.each([
    [
      "shapes by name, with their classes after the header",
      "flowchart TB\n  C[Client] --> LB[Load Balancer]\n  LB --> Q[Kafka]\n  Q --> DB[Postgres]\n  Q --> S[Service]",
      [
        "flowchart TB",
        DEFAULT,
        CLASSES.cylinder,
        CLASSES.hexagon,
        CLASSES.diamond,
        CLASSES.rounded,
        "  C(Client):::rounded --> LB{Load Balancer}:::diamond",
        "  LB --> Q{{Kafka}}:::hexagon",
        "  Q --> DB[(Postgres)]:::cylinder",
        "  Q --> S[Service]",
      ].join("\n"),
    ],
    [
      "model-drawn shapes get their class without a rewrite",
      "graph LR\n  A[(Orders)] --> B{{Jobs}} --> C{Route?} --> D(Start)",
      [
        "graph LR",
        DEFAULT,
        CLASSES.cylinder,
        CLASSES.hexagon,
        CLASSES.diamond,
        CLASSES.rounded,
        "  A[(Orders)]:::cylinder --> B{{Jobs}}:::hexagon --> C{Route?}:::diamond --> D(Start):::rounded",
      ].join("\n"),
    ],
    [
      "quoted and emphasised labels keep their text",
      'flowchart TB\n  R["<b>Redis</b><br>LRU"] --> W[\'Web App\']',
      [
        "flowchart TB",
        DEFAULT,
        CLASSES.cylinder,
        CLASSES.rounded,
        '  R[("<b>Redis</b><br>LRU")]:::cylinder --> W(\'Web App\'):::rounded',
      ].join("\n"),
    ],
    [
      "headers, subgraphs, comments and classed nodes stay",
      "flowchart TB\n  %% DB[Postgres]\n  subgraph DB[Database]\n    S[Svc]:::hot\n  end\n  N[Redis]:::hot",
      ["flowchart TB", DEFAULT, "  %% DB[Postgres]", "  subgraph DB[Database]", "    S[Svc]:::hot", "  end", "  N[Redis]:::hot"].join("\n"),
    ],
    [
      "node-like text in quoted and edge labels stays",
      'flowchart LR\n  A["calls f(x) on db[0]"] -->|"read(cache)"| B\n  A -->|write(x)| C[Svc]',
      ["flowchart LR", DEFAULT, '  A["calls f(x) on db[0]"] -->|"read(cache)"| B', "  A -->|write(x)| C[Svc]"].join("\n"),
    ],
    [
      "definitions after every header",
      "graph TD\nA[Client]\ngraph LR",
      ["graph TD", DEFAULT, CLASSES.rounded, "A(Client):::rounded", "graph LR", DEFAULT, CLASSES.rounded].join("\n"),
    ],
  ])("%s", (_, code, out) => {
    expect(styleNodeShapes(code, colors)).toBe(out);
  });

  it("leaves a diagram without a flowchart header as it is", () => {
    const code = "sequenceDiagram\n  Client->>DB[Postgres]: query";
    expect(styleNodeShapes(code, colors)).toBe(code);
  });
});
