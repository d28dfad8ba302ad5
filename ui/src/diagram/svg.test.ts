// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { nonceLeadingStyle, scrubDiagramSvg, tuneDiagramSvg } from "./svg";

const SVG = '<svg id="mermaid-1-abc" width="100%" xmlns="http://www.w3.org/2000/svg"><style>#mermaid-1-abc{fill:red}</style><g></g></svg>';

describe("tuneDiagramSvg", () => {
  it("adds one scoped style element before the first </svg>", () => {
    const out = tuneDiagramSvg(SVG, 12, "n0nce");
    const style = out.slice(out.indexOf('<style nonce="n0nce">'), out.indexOf("</svg>"));
    expect(out.startsWith(SVG.slice(0, -"</svg>".length))).toBe(true);
    expect(out.endsWith("</style></svg>")).toBe(true);
    expect(style).toContain("#mermaid-1-abc .flowchart-link");
    expect(style).toContain("stroke-width:2.5px");
    expect(style).toContain("#mermaid-1-abc .nodeLabel p");
    expect(style).toContain("font-weight:600;font-size:0.857rem");
    expect(style).toContain("#mermaid-1-abc .edgeLabel span{font-size:0.714rem;font-weight:500}");
    expect(style).toContain("#mermaid-1-abc .edgeLabel rect{opacity:0.85}");
  });

  it.each([
    [undefined, "0.786rem", "0.643rem"],
    [4, "0.571rem", "0.571rem"],
    [20, "1.429rem", "1.286rem"],
  ])("font size %s gives node labels %s and edge labels %s", (size, node, edge) => {
    const out = tuneDiagramSvg(SVG, size);
    expect(out).toContain(`font-weight:600;font-size:${node}`);
    expect(out).toContain(`.edgeLabel span{font-size:${edge}`);
    expect(out).toContain("<style>");
  });

  it("leaves text without </svg> alone, and unscoped when the picture has no id", () => {
    expect(tuneDiagramSvg("<svg>", 12)).toBe("<svg>");
    expect(tuneDiagramSvg("<svg><g/></svg>", 12)).toContain("<style>.edgePath path,.flowchart-link{");
  });
});

describe("nonceLeadingStyle", () => {
  it("gives only the picture's first style element the nonce", () => {
    const inLabel = SVG.replace("<g></g>", "<g><style>x{}</style></g>");
    expect(nonceLeadingStyle(inLabel, "abc")).toBe(
      inLabel.replace("<style>#mermaid", '<style nonce="abc">#mermaid'),
    );
    expect(nonceLeadingStyle('<svg id="x"><style nonce="">a{}</style></svg>', "abc")).toBe(
      '<svg id="x"><style nonce="abc">a{}</style></svg>',
    );
    expect(nonceLeadingStyle('<svg id="x"><g/><style>a{}</style></svg>', "abc")).toBe(
      '<svg id="x"><g/><style>a{}</style></svg>',
    );
  });

  it("keeps a nonce from breaking out of its attribute", () => {
    expect(nonceLeadingStyle("<svg><style>a{}</style></svg>", 'a"><script>')).toBe(
      '<svg><style nonce="ascript">a{}</style></svg>',
    );
  });
});

describe("scrubDiagramSvg", () => {
  it.each([
    [
      "links give way to their children",
      '<svg><a xlink:href="javascript:x" target="_blank"><g class="node"><text>A</text></g></a><a href="http://x">B</a></svg>',
      '<svg><g class="node"><text>A</text></g>B</svg>',
    ],
    [
      "href of any namespace and every handler go",
      '<svg><use href="#m" xlink:href="#m"></use><g onclick="f()" ONMOUSEOVER="g()" class="x"></g></svg>',
      '<svg><use></use><g class="x"></g></svg>',
    ],
    [
      "inside labels too",
      '<svg><foreignObject><div><span onclick="f()"><a href="javascript:x"><b>API</b></a><br>x</span></div></foreignObject></svg>',
      "<svg><foreignObject><div><span><b>API</b><br>x</span></div></foreignObject></svg>",
    ],
  ])("%s", (_name, svg, out) => {
    expect(scrubDiagramSvg(svg)).toBe(out);
  });

  it("leaves a picture without links exactly as it was", () => {
    expect(scrubDiagramSvg(SVG)).toBe(SVG);
  });
});
