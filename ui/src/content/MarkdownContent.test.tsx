// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CodeBlock } from "./CodeBlock";
import { cutText, LONGEST_SHOWN_MARKDOWN, LONGEST_SHOWN_TEXT } from "./limits";
import { MarkdownContent } from "./MarkdownContent";

vi.mock("mermaid", () => ({
  default: { initialize: vi.fn(), render: vi.fn(async (id: string) => ({ svg: `<svg id="${id}"></svg>` })) },
}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const lines = (n: number) => Array.from({ length: n }, (_, i) => `x${i} = ${i}`).join("\n");

describe("MarkdownContent", () => {
  it("draws Markdown, highlighted code and diagrams in order", () => {
    const content = `Use a **map**.\n\n\`\`\`python\n${lines(4)}\n\`\`\`\n\nThen:\n\`\`\`mermaid\ngraph TD\nA-->B\n\`\`\``;
    const { container } = render(<MarkdownContent content={content} fontSize={14} codeTheme="dracula" />);
    const root = container.firstElementChild as HTMLElement;
    expect(root.style.fontSize).toBe("1rem");
    const kinds = [...root.children].map((el) =>
      el.classList.contains("formatted-markdown") ? "text" : el.querySelector(".diagram-view") ? "diagram" : "code",
    );
    expect(kinds).toEqual(["text", "code", "text", "diagram"]);
    expect(root.querySelector("strong")?.textContent).toBe("map");
    // Code one size smaller, with line numbers for more than three lines.
    const code = root.querySelector<HTMLElement>(".smooth-expand .scrollable-diagram")!;
    expect(code.style.fontSize).toBe(`${(13 / 14).toFixed(3)}rem`);
    expect(code.querySelectorAll(".token-line")).toHaveLength(4);
    expect(code.querySelector(".token-line span")?.textContent).toBe("1");
    expect(code.querySelector(".token.keyword, .token.number")).not.toBeNull();
  });

  it.each([
    [3, false],
    [4, true],
  ])("a code block of %i lines has line numbers: %s", (n, numbered) => {
    const { container } = render(<MarkdownContent content={`\`\`\`python\n${lines(n)}\n\`\`\``} />);
    const first = container.querySelector(".token-line")!.firstElementChild!;
    expect(first.textContent === "1").toBe(numbered);
  });

  it("shows a placeholder for a diagram still streaming in at the start, Markdown after other text", () => {
    render(<MarkdownContent content={"```mermaid\ngraph TD\nA-->"} />);
    expect(screen.getByText("Rendering diagram...")).toBeTruthy();
    cleanup();
    const { container } = render(<MarkdownContent content={"See:\n```mermaid\ngraph TD\nA-->"} />);
    expect(screen.queryByText("Rendering diagram...")).toBeNull();
    expect(container.querySelector(".formatted-markdown code")).not.toBeNull();
  });

  it.each([
    ["a text alone", "short"],
    ["a text with code", `See:\n\`\`\`python\n${lines(2)}\n\`\`\``],
  ])("sits inline beside a bullet when asked: %s", (_, content) => {
    const { container } = render(<MarkdownContent content={content} inline fontSize={14} />);
    const outer = container.firstElementChild as HTMLElement;
    expect(outer.classList.contains("formatted-markdown--inline")).toBe(true);
    expect(outer.style.fontSize).toBe("1rem");
    cleanup();
    const plain = render(<MarkdownContent content={content} />);
    expect(plain.container.querySelector(".formatted-markdown--inline")).toBeNull();
  });

  it("does not convert unchanged text again while more streams in", async () => {
    const markdown = await import("./markdown");
    const spy = vi.spyOn(markdown, "renderMarkdown");
    const { rerender } = render(<MarkdownContent content={"One.\n```js\nlet a\n```\nTw"} />);
    const before = spy.mock.calls.length;
    rerender(<MarkdownContent content={"One.\n```js\nlet a\n```\nTwo"} />);
    expect(spy.mock.calls.slice(before).map((c) => c[0])).toEqual(["\nTwo"]);
  });

  it("converts about an item a step while a long loose numbered list streams in, not the list so far", async () => {
    const markdown = await import("./markdown");
    const { renderMarkdown, readBlocks } = markdown;
    // The text handed to the converter at each step.
    const handed: number[] = [0];
    vi.spyOn(markdown, "renderMarkdown").mockImplementation((text) => {
      handed[handed.length - 1] += text.length;
      return renderMarkdown(text);
    });
    vi.spyOn(markdown, "readBlocks").mockImplementation((text) => {
      handed[handed.length - 1] += text.length;
      return readBlocks(text);
    });
    const item = (i: number) => `${i}. Paragraph ${i} of the answer begins with its number and goes on for a line.`;
    const text = Array.from({ length: 300 }, (_, i) => item(i)).join("\n\n") + "\n";
    const { container, rerender } = render(<MarkdownContent content={text.slice(0, 40)} />);
    for (let n = 80; n < text.length + 40; n += 40) {
      handed.push(0);
      rerender(<MarkdownContent content={text.slice(0, n)} />);
    }
    // A few items' worth (the list's first chunk holds two), however long the list is.
    expect(Math.max(...handed)).toBeLessThan(6 * item(299).length);
    const whole = document.createElement("div");
    whole.innerHTML = renderMarkdown(text);
    expect(container.querySelector(".formatted-markdown")!.innerHTML).toBe(whole.innerHTML);
  });
});

describe("CodeBlock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ["copied", () => Promise.resolve(), "Copied"],
    ["error", () => Promise.reject(new Error("denied")), "Error"],
  ])("copies the trimmed code and shows %s for two seconds", async (_, result, label) => {
    const writeText = vi.fn(result);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { container } = render(<CodeBlock code={"\n  x = 1\n"} language="python" theme="oneDark" />);
    expect(screen.queryByTitle("Copy code")).toBeNull();
    fireEvent.mouseEnter(container.firstElementChild!);
    fireEvent.click(screen.getByTitle("Copy code"));
    expect(writeText).toHaveBeenCalledWith("x = 1");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    fireEvent.mouseLeave(container.firstElementChild!);
    expect(screen.getByText(label)).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(screen.queryByTitle("Copy code")).toBeNull();
  });

  it.each([
    [undefined, "color-mix(in srgb, #282A36 calc(var(--bg-opacity) * 100%), transparent)"],
    ["red", "red"],
  ])("background %s", (background, expected) => {
    const { container } = render(<CodeBlock code="a" language="nope" theme="dracula" background={background} />);
    const box = container.querySelector<HTMLElement>(".scrollable-diagram")!;
    expect(box.style.background).toBe(expected);
  });
});

// Drawing a few hundred KB in jsdom takes seconds on a busy machine.
const HEAVY_MS = 60_000;

describe("texts too long to draw", () => {
  it.each([
    ["a code block", () => <CodeBlock code={Array.from({ length: 400 }, () => `s = "${"a".repeat(1000)}"`).join("\n")} language="python" theme="oneDark" showLineNumbers={false} />, LONGEST_SHOWN_TEXT],
    ["a Markdown text", () => <MarkdownContent content={Array.from({ length: 4000 }, (_, i) => `Paragraph ${i} of the text.`).join("\n\n")} />, LONGEST_SHOWN_MARKDOWN],
  ])("%s is drawn up to its limit, cut at a line, and says where the rest was cut", async (_name, view, limit) => {
    vi.useFakeTimers();
    const { container } = render(view());
    await act(() => vi.runAllTimersAsync());
    const shown = (container.querySelector("pre, .formatted-markdown")?.textContent ?? "").length;
    expect(shown).toBeGreaterThan(limit * 0.8);
    expect(shown).toBeLessThanOrEqual(limit);
    expect(screen.getByRole("note").textContent).toBe("Cut here: the rest of this text is too long to show.");
  }, HEAVY_MS);

  it("keeps what it drew when a streaming text grows past its limit: the drawn part is not converted again", async () => {
    const markdown = await import("./markdown");
    const spy = vi.spyOn(markdown, "renderMarkdown");
    const text = Array.from({ length: 4000 }, (_, i) => `${i}. Paragraph ${i} of the text.`).join("\n\n");
    const below = text.slice(0, text.lastIndexOf("\n\n", LONGEST_SHOWN_MARKDOWN - 100));
    const { container, rerender } = render(<MarkdownContent content={below} />);
    const first = container.querySelector(".formatted-markdown li")!;
    const before = spy.mock.calls.length;
    rerender(<MarkdownContent content={text} />);
    expect(screen.getByRole("note")).toBeTruthy();
    expect(container.querySelector(".formatted-markdown li")).toBe(first);
    const converted = spy.mock.calls.slice(before).reduce((n, [t]) => n + t.length, 0);
    expect(converted).toBeLessThan(1000);
  }, HEAVY_MS);

  it.each([
    ["under the limit", "a\nb\nc", 10, { shown: "a\nb\nc", cut: false }],
    ["at a line break near the limit", "aaaa\nbbbb\ncccc", 12, { shown: "aaaa\nbbbb", cut: true }],
    ["mid-line without a break near it", "a\nbbbbbbbbbbbbbbbb", 10, { shown: "a\nbbbbbbbb", cut: true }],
  ])("cutText %s", (_name, text, limit, want) => {
    expect(cutText(text, limit)).toEqual(want);
  });
});
