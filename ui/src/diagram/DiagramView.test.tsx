// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DiagramView } from "./DiagramView";

// The library, as far as the view uses it.
const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  render: vi.fn(async (id: string, code: string) => {
    if (code.includes("BROKEN")) throw new Error("Parse error on line 2");
    return { svg: `<svg id="${id}"><style>#${id}{}</style><g class="code">${code.length}</g></svg>` };
  }),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

const GRAPH = "flowchart TB\n  C[Client] --> DB[Postgres]";

async function settle(ms = 60) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  mermaid.initialize.mockClear();
  mermaid.render.mockClear();
  document.head.innerHTML = '<style nonce="page-nonce"></style>';
  document.documentElement.style.setProperty("--theme-danger", "#ff0000");
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("DiagramView", () => {
  it("does not draw a diagram too large to lay out in a usable time, and says so", async () => {
    const huge = `flowchart TB\n${Array.from({ length: 600 }, (_, i) => `  N${i}[Node ${i}] --> N${i + 1}[Node ${i + 1}]`).join("\n")}`;
    render(<DiagramView content={huge} />);
    await settle();
    expect(mermaid.render).not.toHaveBeenCalled();
    expect(screen.getByText("⚠ Diagram too large to draw")).toBeTruthy();
    fireEvent.click(screen.getByText("Show Code"));
    expect(screen.getByText(/N599\[Node 599\]/)).toBeTruthy();
  });


  it("renders the rewritten text 50 ms after a change, in the theme's colours, with the page's nonce", async () => {
    const { container } = render(<DiagramView content={GRAPH} fontSize={14} direction="LR" />);
    expect(screen.getByText("Rendering diagram...")).toBeTruthy();
    await settle(40);
    expect(mermaid.render).not.toHaveBeenCalled();
    await settle(20);

    expect(mermaid.initialize).toHaveBeenCalledWith(
      expect.objectContaining({ startOnLoad: false, theme: "base", securityLevel: "loose" }),
    );
    const [id, code] = mermaid.render.mock.calls[0];
    expect(id).toMatch(/^mermaid-\d+-[0-9a-z]{1,9}$/);
    expect(code).toContain("flowchart LR");
    expect(code).toContain("DB[(Postgres)]:::cylinder");
    expect(code).toContain("classDef cylinder fill:#ff000033,stroke:#ff0000");

    const svg = container.querySelector(".scrollable-diagram svg")!;
    expect(svg.id).toBe(id);
    const styles = [...svg.querySelectorAll("style")];
    expect(styles).toHaveLength(2);
    expect(styles.every((s) => s.getAttribute("nonce") === "page-nonce")).toBe(true);
    expect(styles[1].textContent).toContain("font-size:1.000rem");
    expect(screen.getByText("Show Code")).toBeTruthy();
    expect(screen.queryByText("ASCII Diagram:")).toBeNull();
  });

  it("drops click directives before rendering but shows and copies the text as received", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const content = `${GRAPH}\n  click C "javascript:alert(1)"\n  click DB callback`;
    render(<DiagramView content={content} />);
    await settle();
    expect(mermaid.render.mock.calls[0][1]).not.toContain("click");

    fireEvent.click(screen.getByText("Show Code"));
    expect(screen.getByText(/click C "javascript:alert\(1\)"/)).toBeTruthy();
    fireEvent.mouseEnter(screen.getByText(/click DB callback/).closest("pre")!.parentElement!);
    fireEvent.click(screen.getByTitle("Copy mermaid code"));
    await settle(0);
    expect(writeText).toHaveBeenCalledWith(content.trim());
    expect(screen.getByText("Copied")).toBeTruthy();
    await settle(2000);
    expect(screen.queryByText("Copied")).toBeNull();
  });

  it.each([
    ["an edge arrow", `${GRAPH} -->`],
    ["an edge label waiting for its target", `${GRAPH} -->|reads|`],
    ["an open bracket", `${GRAPH}\n  S[Serv`],
    ["a colon", "sequenceDiagram\n  A->>B:"],
  ])("waits without rendering when the text ends in %s", async (_, content) => {
    render(<DiagramView content={content} />);
    await settle(500);
    expect(mermaid.render).not.toHaveBeenCalled();
    expect(screen.getByText("Rendering diagram...")).toBeTruthy();
  });

  it("renders once per pause while the text streams in", async () => {
    const { rerender } = render(<DiagramView content="flowchart TB\n  A-->B" />);
    for (const more of ["\n  B-->C", "\n  C-->D", "\n  D-->E"]) {
      await settle(30);
      rerender(<DiagramView content={`flowchart TB\n  A-->B${more}`} />);
    }
    await settle(60);
    expect(mermaid.render).toHaveBeenCalledTimes(1);
    expect(mermaid.render.mock.calls[0][1]).toContain("D-->E");
  });

  it("shows a syntax error with Show Code, then Retry renders again", async () => {
    const content = "flowchart TB\n  A --> BROKEN\n--- ASCII DIAGRAM ---\nA -> B";
    render(<DiagramView content={content} />);
    await settle();
    expect(screen.getByText("⚠ Mermaid syntax error")).toBeTruthy();
    expect(screen.getByText("A -> B")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Mermaid render error:", expect.any(Error));

    fireEvent.click(screen.getByText("Show Code"));
    expect(screen.getByText(/A --> BROKEN/)).toBeTruthy();
    expect(screen.getByText("A -> B")).toBeTruthy();
    fireEvent.click(screen.getByText("Retry"));
    await settle();
    expect(mermaid.render).toHaveBeenCalledTimes(2);
    expect(screen.getByText("⚠ Mermaid syntax error")).toBeTruthy();
  });

  it("draws again for a new theme or direction, not for a new font size", async () => {
    const { rerender } = render(<DiagramView content={GRAPH} fontSize={12} themeKey="GitHubDark" />);
    await settle();
    rerender(<DiagramView content={GRAPH} fontSize={16} themeKey="GitHubDark" />);
    await settle();
    expect(mermaid.render).toHaveBeenCalledTimes(1);
    rerender(<DiagramView content={GRAPH} fontSize={16} themeKey="Paper" />);
    await settle();
    rerender(<DiagramView content={GRAPH} fontSize={16} themeKey="Paper" direction="LR" />);
    await settle();
    expect(mermaid.render).toHaveBeenCalledTimes(3);
    expect(document.querySelector(".scrollable-diagram svg style:last-of-type")?.textContent).toContain("1.143rem");
  });

  it("keeps the newest picture when an older render finishes last", async () => {
    let finishFirst: (v: { svg: string }) => void = () => {};
    mermaid.render.mockImplementationOnce(() => new Promise((resolve) => (finishFirst = resolve)));
    const { rerender, container } = render(<DiagramView content={GRAPH} />);
    await settle();
    rerender(<DiagramView content={`${GRAPH}\n  DB --> X`} />);
    await settle();
    await act(async () => finishFirst({ svg: '<svg id="old"></svg>' }));
    expect(container.querySelector("svg")?.id).not.toBe("old");
    expect(container.querySelector("svg")).not.toBeNull();
  });

  it("shows an ASCII-only text as it is, and nothing is rendered", async () => {
    const content = "Boxes:\n--- ASCII DIAGRAM ---\n[A] -> [B]";
    const { container } = render(<DiagramView content={content} />);
    await settle();
    expect(screen.getByText("ASCII Diagram:")).toBeTruthy();
    expect(container.querySelector("pre")?.textContent).toBe(content);
    expect(mermaid.render).not.toHaveBeenCalled();
  });

  it("cancels a pending render when it goes away", async () => {
    const { unmount } = render(<DiagramView content={GRAPH} />);
    await settle(20);
    unmount();
    await settle(100);
    expect(mermaid.render).not.toHaveBeenCalled();
  });
});
