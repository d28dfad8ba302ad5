import { describe, expect, it } from "vitest";
import { applyDiagramDirection, emphasizeLabelLines, fixNodeLabels, stripClickDirectives } from "./rewrite";

describe("stripClickDirectives", () => {
  it("drops click lines and keeps the rest as written", () => {
    const code = [
      "flowchart TD",
      "  A[Start] --> B",
      '  click A "javascript:alert(1)"',
      "click B callback",
      "\tclick B href \"https://example.com\" _blank",
      "  clicker --> A",
    ].join("\n");
    expect(stripClickDirectives(code)).toBe("flowchart TD\n  A[Start] --> B\n  clicker --> A");
  });

  it.each([
    ["after a semicolon", 'A --> B; click A href "javascript:x"; click B href "http://x" _blank', "A --> B"],
    ["before and between", 'click A call f(); A --> B;C --> D; click C "x"', " A --> B;C --> D"],
    ["any case", 'A --> B\nCLICK A href "x"\n  Click B call f()', "A --> B"],
    ["a semicolon inside a quoted label stays", 'A["x; click A href y"] --> B;', 'A["x; click A href y"] --> B;'],
    ["after a quoted label", 'A["a;b"] --> B; click A "javascript:x"', 'A["a;b"] --> B'],
  ])("drops click statements %s", (_name, code, out) => {
    expect(stripClickDirectives(code)).toBe(out);
  });
});

describe("applyDiagramDirection", () => {
  it.each([
    ["flowchart TB\nA-->B", "LR", "flowchart LR\nA-->B"],
    ["graph  TD\nA-->B", "RL", "graph  RL\nA-->B"],
    ["%% note\nflowchart BT\nA-->B", "TB", "%% note\nflowchart TB\nA-->B"],
    ["flowchart TB\nsubgraph X\nend\nflowchart TB", "LR", "flowchart LR\nsubgraph X\nend\nflowchart TB"],
    ["  flowchart TB\nA-->B", "LR", "  flowchart TB\nA-->B"],
    ["flowchart TBX\nA-->B", "LR", "flowchart TBX\nA-->B"],
    ["sequenceDiagram\nA->>B: hi", "LR", "sequenceDiagram\nA->>B: hi"],
  ])("%j with %s", (code, direction, out) => {
    expect(applyDiagramDirection(code, direction)).toBe(out);
  });
});

describe("fixNodeLabels", () => {
  it.each([
    ["two-line label", "A[Web\n  Server] --> B", "A[Web · Server] --> B"],
    ["multi-line with empty lines, quoted", 'A["One\n\n Two \nThree"]', 'A["One · Two · Three"]'],
    ["multi-line cylinder", "DB[(Main\nstore)]", "DB[(Main · store)]"],
    ["parentheses get quoted", 'A[Service (v2) "main"]', "A[\"Service (v2) 'main'\"]"],
    ["a cylinder stays", "A[(Postgres)]", "A[(Postgres)]"],
    ["a quoted label stays", 'A["f(x)"]', 'A["f(x)"]'],
    ["a path gets quoted", "A[/api/v1/users]", 'A["/api/v1/users"]'],
    ["a host and port get quoted", "R[redis:6379] --> S[ok]", 'R["redis:6379"] --> S[ok]'],
    ["a quoted path stays", 'A["GET /users"]', 'A["GET /users"]'],
    ["a cylinder with a colon stays", "A[(db:5432)]", "A[(db:5432)]"],
    ["a plain label stays", "A[Plain label] --> B{Choice}", "A[Plain label] --> B{Choice}"],
    ["a subroutine stays", "A[[Sub: routine]]", "A[[Sub: routine]]"],
  ])("%s", (_, code, out) => {
    expect(fixNodeLabels(code)).toBe(out);
  });
});

describe("emphasizeLabelLines", () => {
  it.each([
    [
      "first line bold, bullets, bold after a gap",
      "A[API<br>stateless<br><br>Jobs<br>- create<br>- resolve]",
      'A["<b>API</b><br>stateless<br><br><b>Jobs</b><br>• create<br>• resolve"]',
    ],
    ["a quoted label", 'A["Cache<br>LRU"]', 'A["<b>Cache</b><br>LRU"]'],
    ["no break stays", "A[Just one line]", "A[Just one line]"],
    ["already bold stays", "A[<b>API</b><br>x]", "A[<b>API</b><br>x]"],
    ["italics stay", "A[API<br><i>x</i>]", "A[API<br><i>x</i>]"],
    ["spans stay", 'A[API<br><span class="x">y</span>]', 'A[API<br><span class="x">y</span>]'],
    ["a cylinder stays", "A[(DB<br>main)]", "A[(DB<br>main)]"],
    ["a blank first line", "A[<br>- x]", 'A["<br>• x"]'],
  ])("%s", (_, code, out) => {
    expect(emphasizeLabelLines(code)).toBe(out);
  });
});
