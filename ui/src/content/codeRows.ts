// Highlighted rows of a code text that may still be growing, in chunks of
// lines: a chunk, once settled, keeps its rows (the same objects) however
// the text grows, so a step highlights and draws only the lines it added and
// the few open ones before them.
//
// Where chunks end depends on the text alone, not on the steps it came in:
// a chunk of CHUNK_LINES or more lines ends at the first line break after
// them, found in a reading of the lines with LOOK_AHEAD more after it, where
// no token runs across the break (a comment or string spanning lines stays
// in one chunk). Each chunk is highlighted as the text of that reading, so
// the rows are those of the whole text wherever the highlighter's tokens do
// not reach further back than a chunk, and no string or comment runs on for
// more than LOOK_AHEAD lines past a place where a chunk may end (such a
// string's lines before that place are drawn as code). A construct left
// open for longer than MAX_OPEN_LINES (a comment that never closes) is cut
// there anyway.
import { normalizeTokens, type Token } from "prism-react-renderer";
import { Prism } from "./highlight";

export type Row = Token[];

export interface CodeChunk {
  /** Index of the chunk's first row. */
  readonly first: number;
  readonly rows: readonly Row[];
  /** Its longest row, in columns (a tab counting eight). */
  readonly columns: number;
}

export interface CodeRows {
  /** The settled chunks (the same objects from call to call), then the open one. */
  chunks: readonly CodeChunk[];
  rowCount: number;
}

export const CHUNK_LINES = 64;
export const LOOK_AHEAD = 128;
export const MAX_OPEN_LINES = 8 * CHUNK_LINES;
// Places a chunk may end at, past CHUNK_LINES: every this many lines.
const CANDIDATE_STEP = 8;
// Lines longer than this are not highlighted: a single huge line would be
// highlighted again whole at every step.
export const LONGEST_HIGHLIGHTED_LINE = 4096;

const BREAK = /\r\n|\r|\n/g;

type PrismToken = string | Prism.Token;

export type Tokenize = (text: string, grammar: Prism.Grammar) => PrismToken[];

/** Offsets in `text` just after each line break, up to `limit` of them. */
function lineStarts(text: string, limit: number): number[] {
  const out: number[] = [];
  BREAK.lastIndex = 0;
  for (let m = BREAK.exec(text); m && out.length < limit; m = BREAK.exec(text)) out.push(m.index + m[0].length);
  return out;
}

/** The ranges of `text` that tokens other than plain text span across a line break. */
function spannedBreaks(tokens: PrismToken[]): Array<[number, number]> {
  const spans: Array<[number, number]> = [];
  let at = 0;
  for (const t of tokens) {
    const length = t.length;
    if (typeof t !== "string" && /[\r\n]/.test(textOf(t))) spans.push([at, at + length]);
    at += length;
  }
  return spans;
}

function textOf(t: PrismToken): string {
  if (typeof t === "string") return t;
  const c = t.content;
  if (typeof c === "string") return c;
  return Array.isArray(c) ? c.map(textOf).join("") : textOf(c);
}

function chunkOf(first: number, rows: Row[]): CodeChunk {
  let columns = 0;
  for (const row of rows) {
    let n = 0;
    for (const token of row) n += token.empty ? 0 : token.content.length + 7 * (token.content.split("\t").length - 1);
    if (n > columns) columns = n;
  }
  return { first, rows, columns };
}

/** Rows of a reading; a line over the length limit is plain text. */
function rowsOf(text: string, grammar: Prism.Grammar | undefined, tokenize: Tokenize = Prism.tokenize): Row[] {
  if (grammar && !hasLongLine(text)) return normalizeTokens(tokenize(text, grammar));
  return text.split(BREAK).map((line) => (line === "" ? [{ types: ["plain"], content: "\n", empty: true }] : [{ types: ["plain"], content: line }]));
}

function hasLongLine(text: string): boolean {
  let start = 0;
  for (;;) {
    const end = text.indexOf("\n", start);
    if ((end < 0 ? text.length : end) - start > LONGEST_HIGHLIGHTED_LINE) return true;
    if (end < 0) return false;
    start = end + 1;
  }
}

/**
 * A highlighter of one growing code text in one grammar (a Prism language
 * name; an unknown one gives plain rows): call it with the whole text at
 * every step. A text that does not extend the settled part of the last one
 * starts it afresh.
 */
export function createCodeRows(language: string, tokenize: Tokenize = Prism.tokenize): (text: string) => CodeRows {
  const grammar = Prism.languages[language];
  let settled: CodeChunk[] = [];
  // The settled text, and the row where the open part begins.
  let settledText = "";
  let settledRows = 0;
  // The next place the open part may end at, in lines from its start.
  let candidate = CHUNK_LINES;
  // Empty tokens the whole text's row starts with where the open part
  // begins: a token that ended with the line break before it goes on there.
  let carry: Row = [];
  let open: { text: string; chunk: CodeChunk } | null = null;

  // A reading's rows start where the open part does: with the carry.
  const carried = (rows: Row[]): Row[] => {
    if (carry.length === 0 || rows.length === 0) return rows;
    let i = 0;
    while (i < rows[0].length && i < carry.length && rows[0][i].content === "" && !rows[0][i].empty) i++;
    return [[...carry, ...rows[0].slice(i)], ...rows.slice(1)];
  };

  // Settles what it can of the open part `rest`; answers what stays open.
  const settle = (rest: string): string => {
    for (;;) {
      const starts = lineStarts(rest, candidate + LOOK_AHEAD);
      if (starts.length < candidate + LOOK_AHEAD) return rest;
      // A reading of the lines up to LOOK_AHEAD past the candidate: the
      // chunk may end there when no token of the reading runs across it.
      const reading = rest.slice(0, starts[candidate + LOOK_AHEAD - 1]);
      const tokens = grammar && !hasLongLine(reading) ? tokenize(reading, grammar) : null;
      const at = starts[candidate - 1];
      const free = !tokens || spannedBreaks(tokens).every(([a, b]) => at <= a || at >= b);
      if (!free && candidate < MAX_OPEN_LINES) {
        candidate += CANDIDATE_STEP;
        continue;
      }
      const all = carried(tokens ? normalizeTokens(tokens) : rowsOf(reading, undefined));
      settled = [...settled, chunkOf(settledRows, all.slice(0, candidate))];
      const next = all[candidate] ?? [];
      let empties = 0;
      while (empties < next.length - 1 && next[empties].content === "" && !next[empties].empty) empties++;
      carry = next.slice(0, empties);
      settledText += rest.slice(0, at);
      settledRows += candidate;
      rest = rest.slice(at);
      candidate = CHUNK_LINES;
    }
  };

  return (text) => {
    if (text.length < settledText.length || text.slice(0, settledText.length) !== settledText) {
      settled = [];
      settledText = "";
      settledRows = 0;
      candidate = CHUNK_LINES;
      carry = [];
      open = null;
    }
    const rest = settle(text.slice(settledText.length));
    if (open === null || open.text !== rest) open = { text: rest, chunk: chunkOf(settledRows, carried(rowsOf(rest, grammar, tokenize))) };
    const chunks = [...settled, open.chunk];
    return { chunks, rowCount: settledRows + open.chunk.rows.length };
  };
}
