import { normalizeTokens } from "prism-react-renderer";
import { describe, expect, it } from "vitest";
import { demoAnswers } from "../../test/unit/demoAnswers";
import { CHUNK_LINES, createCodeRows, LONGEST_HIGHLIGHTED_LINE, LOOK_AHEAD, MAX_OPEN_LINES, type Tokenize } from "./codeRows";
import { guessCodeLanguage, splitContentBlocks } from "./blocks";
import { Prism, grammarName } from "./highlight";

// The rows a single highlighting of the whole text gives.
const whole = (text: string, grammar: string) => normalizeTokens(Prism.tokenize(text, Prism.languages[grammar]));

const rowsOf = (rows: ReturnType<ReturnType<typeof createCodeRows>>) => rows.chunks.flatMap((c) => c.rows);

// A tokenizer that counts what it reads.
function counting() {
  const read = { chars: 0 };
  const tokenize = (text: string, grammar: Prism.Grammar) => {
    read.chars += text.length;
    return Prism.tokenize(text, grammar);
  };
  return { read, tokenize };
}

// Feeds every prefix (`step` characters apart) of `text` to one highlighter and checks the rows at the end.
function streamed(text: string, grammar: string, step: number, tokenize?: Tokenize) {
  const rows = createCodeRows(grammar, tokenize);
  let last = rows("");
  for (let n = step; n < text.length; n += step) last = rows(text.slice(0, n));
  return { rows, last: rows(text), before: last };
}

const repeat = (lines: string[], n: number) => Array.from({ length: n }, (_, i) => lines[i % lines.length].replaceAll("#", String(i))).join("\n");

// Code with the constructs that run across lines.
const CODES: [string, string][] = [
  [
    "python",
    repeat(['def f_#(x):', '    """Docstring #', "    that spans", '    three lines."""', "    s = 'a # b'  # comment #", "    return x + #", ""], 400),
  ],
  ["javascript", repeat(["/* block #", " * comment", " */", "function g#(a) {", "  const s = `tmpl ${a}", "  two`;", "  return s; // done #", "}"], 500)],
  ["markdown", repeat(["# Title #", "", "Some *text* and `code`.", "", "```", "fenced #", "```", "- item #"], 400)],
  // A string over more lines than a chunk, within the look-ahead.
  ["python", `x = """${"\n".repeat(LOOK_AHEAD - 8)}still the string"""\ny = 1\n${repeat(["z_# = #"], 300)}`],
];

describe("createCodeRows", () => {
  it.each(CODES)("%s: the rows of every step's text are the rows of the whole text, fed at any pace", { timeout: 60_000 }, (grammar, text) => {
    for (const step of [1000, 97, 13]) {
      const { last } = streamed(text, grammar, step);
      expect(rowsOf(last)).toEqual(whole(text, grammar));
      expect(last.rowCount).toBe(text.split("\n").length);
    }
  });

  it("gives the rows of the whole text for every code block of the demo answers", { timeout: 60_000 }, () => {
    for (const [name, json] of demoAnswers()) {
      const answer = JSON.parse(json) as Record<string, unknown>;
      const codes: [string, string][] = [];
      if (typeof answer.code === "string") codes.push(["python", answer.code.trim()]);
      for (const key of ["data_model", "api_design"]) if (typeof answer[key] === "string") codes.push(["markdown", (answer[key] as string).trim()]);
      for (const value of Object.values(answer)) {
        if (typeof value !== "string") continue;
        for (const b of splitContentBlocks(value)) if (b.type === "code" && b.language !== "mermaid") codes.push([grammarName(guessCodeLanguage("", b.content)), b.content]);
      }
      for (const [grammar, code] of codes) expect(rowsOf(streamed(code, grammar, 61).last), name).toEqual(whole(code, grammar));
    }
  });

  it("keeps settled chunks as the same objects while the text grows, and highlights only the open part again", () => {
    const text = repeat(["def f_#(x):", "    return x + #"], 2000);
    const { read, tokenize } = counting();
    const rows = createCodeRows("python", tokenize);
    const half = rows(text.slice(0, text.length / 2));
    expect(half.chunks.length).toBeGreaterThan(3);
    read.chars = 0;
    const more = rows(text.slice(0, text.length / 2 + 40));
    for (let i = 0; i < half.chunks.length - 1; i++) expect(more.chunks[i]).toBe(half.chunks[i]);
    // Only the open part (under two chunks of lines) and a reading past it.
    expect(read.chars).toBeLessThan(2 * (CHUNK_LINES + LOOK_AHEAD) * 20);
  });

  it("costs what the text adds: a long code fed 50 characters a step highlights a few times its length in all", () => {
    const text = repeat(["/* block #", " */", "function g#(a) {", "  return a; // done #", "}"], 3000);
    const { read, tokenize } = counting();
    streamed(text, "javascript", 50, tokenize);
    // Each step reads its open part again (under CHUNK_LINES + LOOK_AHEAD lines): that much a step, not the whole text.
    const steps = text.length / 50;
    expect(read.chars / steps).toBeLessThan((CHUNK_LINES + LOOK_AHEAD) * 30);
    expect(read.chars / steps).toBeLessThan(text.length / 10);
  });

  it("cuts a construct left open for longer than it waits, and starts afresh on a text that does not extend the last", () => {
    const open = `/* never closed${"\nline".repeat(MAX_OPEN_LINES + 200)}`;
    const rows = createCodeRows("javascript");
    const r = rows(open);
    expect(r.chunks[0].rows).toHaveLength(MAX_OPEN_LINES);
    expect(r.rowCount).toBe(open.split("\n").length);
    const other = rows("y = 2");
    expect(other.chunks).toHaveLength(1);
    expect(rowsOf(other)).toEqual(whole("y = 2", "javascript"));
  });

  it("draws an empty text as one empty row, a line too long to highlight as plain text, and an unknown grammar plain", () => {
    expect(rowsOf(createCodeRows("python")(""))).toEqual(whole("", "python"));
    const long = `x = "${"a".repeat(LONGEST_HIGHLIGHTED_LINE)}"`;
    expect(rowsOf(createCodeRows("python")(long))).toEqual([[{ types: ["plain"], content: long }]]);
    expect(rowsOf(createCodeRows("nope")("a\n\nb"))).toEqual([
      [{ types: ["plain"], content: "a" }],
      [{ types: ["plain"], content: "\n", empty: true }],
      [{ types: ["plain"], content: "b" }],
    ]);
  });
});
