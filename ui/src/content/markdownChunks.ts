// A growing Markdown text in chunks that convert independently: a chunk ends
// before a line that starts a block of its own after a blank line (not
// indented, not a list item, outside any fence), where the converter ends
// every block that came before. The chunks' HTML joined is the whole text's,
// so a step converts only the last chunk, however long the text. A text with
// a link reference definition or a raw HTML block, whose effects can reach
// across blank lines, is not cut at all. The scan takes a fence line inside
// a list item or an HTML block for one at the top; so a chunk that holds a
// fence line is read by the converter before it is ended.
import type { Token, Tokens } from "marked";
import { readBlocks } from "./markdown";

export interface MarkdownChunks {
  /** The chunks that will not change (the same strings from call to call). */
  settled: readonly string[];
  /** The rest, still growing. */
  open: string;
}

const BLANK = /^[ \t]*\r?$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// A line that may start a block of its own after a blank line.
const STARTS_BLOCK = /^[^ \t\r\n<]/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|\r?$)/;
// Whose effects can reach other blocks: then nothing is cut.
const REACHES_ACROSS = /^ {0,3}(?:\[[^\]]+\]:|<(?:!--|\?|![A-Za-z]|!\[CDATA\[|(?:pre|script|style|textarea)(?:[\s>]|$)))/i;

/** A chunker of one growing text: call it with the whole text at every step. */
export function createMarkdownChunker(): (text: string) => MarkdownChunks {
  let settled: string[] = [];
  let settledText = "";
  // The lines looked at, up to the last complete one.
  let seen = "";
  let scanned = 0;
  let fence: string | null = null;
  // Whether the chunk after the settled ones holds a fence line.
  let fenced = false;
  let afterBlank = false;
  let uncut = false;

  const reset = () => {
    settled = [];
    settledText = "";
    seen = "";
    scanned = 0;
    fence = null;
    fenced = false;
    afterBlank = false;
    uncut = false;
  };

  return (text) => {
    if (text.length < scanned || text.slice(0, scanned) !== seen) reset();
    for (let end = text.indexOf("\n", scanned); end >= 0 && !uncut; end = text.indexOf("\n", scanned)) {
      const line = text.slice(scanned, end);
      if (REACHES_ACROSS.test(line)) {
        uncut = true;
        settled = [];
        settledText = "";
        break;
      }
      if (fence === null && afterBlank && STARTS_BLOCK.test(line) && !LIST_ITEM.test(line) && scanned > settledText.length) {
        const chunk = text.slice(settledText.length, scanned);
        const last = fenced ? readBlocks(chunk).filter((b) => b.type !== "space").at(-1) : undefined;
        if (last && leftOpen(last)) {
          // A fence line inside a list item or an HTML block seemed to open
          // or close a fence: the converter's fence goes on over this line.
          fence = FENCE.exec(last.raw)![1];
        } else {
          settled = [...settled, chunk];
          settledText += chunk;
          fenced = false;
        }
      }
      const marker = FENCE.exec(line)?.[1];
      if (marker) fenced = true;
      if (marker && fence === null) fence = marker;
      else if (marker && fence !== null && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) fence = null;
      afterBlank = BLANK.test(line);
      scanned = end + 1;
    }
    seen = text.slice(0, scanned);
    // The line still coming in may already define a reference.
    if (!uncut && REACHES_ACROSS.test(text.slice(scanned))) {
      uncut = true;
      settled = [];
      settledText = "";
    }
    return { settled, open: text.slice(settledText.length) };
  };
}

/** A fenced code block without its closing fence. */
function leftOpen(block: Token): boolean {
  if (block.type !== "code" || (block as Tokens.Code).codeBlockStyle === "indented") return false;
  const lines = block.raw.trimEnd().split("\n");
  const opener = FENCE.exec(lines[0])![1];
  const closer = /^ {0,3}(\S+)[ \t]*$/.exec(lines.at(-1)!)?.[1] ?? "";
  return !(lines.length > 1 && closer.length >= opener.length && [...closer].every((c) => c === opener[0]));
}
