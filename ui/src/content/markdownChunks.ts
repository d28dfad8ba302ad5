// A growing Markdown text in chunks that convert independently: a chunk ends
// before a line that starts a block of its own after a blank line (not
// indented, outside any fence), where the converter ends every block that
// came before. The chunks' HTML drawn in turn is the whole text's, so a step
// converts only the last chunk, however long the text. A text with a link
// reference definition or a raw HTML block, whose effects can reach across
// blank lines, is not cut at all.
//
// A list item there may go on the list that the chunk before it ends with:
// then the chunk from it *continues* that list, and its items are drawn into
// the list's element. That is done only where the list is loose already (as
// the item makes it in the whole text), so that each chunk draws its items
// as the whole text does; a long loose list, a numbered one above all, is
// then converted an item at a time. To tell, the converter reads the blocks
// of the chunk before such an item; and of a chunk that holds a fence line,
// as the scan takes a fence line inside a list item or an HTML block for one
// at the top.
import type { Token, Tokens } from "marked";
import { readBlocks } from "./markdown";

export interface MarkdownChunk {
  text: string;
  /** Starts with items of the list that the chunks before it end with. */
  continues: boolean;
}

export interface MarkdownChunks {
  /** The chunks that will not change (the same objects from call to call). */
  settled: readonly MarkdownChunk[];
  /** The rest, still growing. */
  open: MarkdownChunk;
}

const BLANK = /^[ \t]*\r?$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// A line that may start a block of its own after a blank line.
const STARTS_BLOCK = /^[^ \t\r\n<]/;
// A list item; its kind is the bullet or the ordered marker's delimiter.
const LIST_ITEM = /^(?:([-*+])|\d{1,9}([.)]))(?:[ \t]|\r?$)/;
const LIST_KIND = /^ {0,3}(?:([-*+])|\d{1,9}([.)]))/;
// A rule that starts like a list item.
const RULE = /^(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,})\r?$/;
// Whose effects can reach other blocks: then nothing is cut. Inside list
// items and quotes too, as a list is cut between its items.
const REACHES_ACROSS = /^(?:[ \t>]|(?:[-*+]|\d{1,9}[.)])(?=[ \t]))*(?:\[[^\]]+\]:|<(?:!--|\?|![A-Za-z]|!\[CDATA\[|(?:pre|script|style|textarea)(?:[\s>]|$)))/i;

/** A chunker of one growing text: call it with the whole text at every step. */
export function createMarkdownChunker(): (text: string) => MarkdownChunks {
  let settled: MarkdownChunk[] = [];
  let settledText = "";
  // Whether the chunk after the settled ones continues a list.
  let continues = false;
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
    continues = false;
    seen = "";
    scanned = 0;
    fence = null;
    fenced = false;
    afterBlank = false;
    uncut = false;
  };
  const uncutAll = () => {
    uncut = true;
    settled = [];
    settledText = "";
    continues = false;
  };

  return (text) => {
    if (text.length < scanned || text.slice(0, scanned) !== seen) reset();
    for (let end = text.indexOf("\n", scanned); end >= 0 && !uncut; end = text.indexOf("\n", scanned)) {
      const line = text.slice(scanned, end);
      if (REACHES_ACROSS.test(line)) {
        uncutAll();
        break;
      }
      if (fence === null && afterBlank && STARTS_BLOCK.test(line) && scanned > settledText.length) {
        const chunk = text.slice(settledText.length, scanned);
        const item = RULE.test(line) ? null : LIST_ITEM.exec(line);
        // Where the scan alone may be wrong, the converter reads the chunk.
        const blocks = item || fenced ? readBlocks(chunk).filter((b) => b.type !== "space") : [];
        const last = blocks.at(-1);
        if (last && leftOpen(last)) {
          // A fence line inside a list item or an HTML block seemed to open
          // or close a fence: the converter's fence goes on over this line.
          fence = FENCE.exec(last.raw)![1];
        } else {
          const next = item ? afterList(blocks, continues, item[1] ?? item[2]) : false;
          if (next !== null) {
            settled = [...settled, { text: chunk, continues }];
            settledText += chunk;
            continues = next;
            fenced = false;
          }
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
    if (!uncut && REACHES_ACROSS.test(text.slice(scanned))) uncutAll();
    return { settled, open: { text: text.slice(settledText.length), continues } };
  };
}

/**
 * Whether an item of `kind` after a chunk of `blocks` (that ends with a
 * blank line) starts a chunk that continues the chunk's last list, starts
 * one afresh, or must not start one (null): the chunk alone would draw that
 * list tight, or its last item would lose the blank lines at its end.
 */
function afterList(blocks: Token[], chunkContinues: boolean, kind: string): boolean | null {
  const last = blocks.at(-1);
  if (last?.type !== "list") return false;
  const list = last as Tokens.List;
  const m = LIST_KIND.exec(list.raw);
  if ((m?.[1] ?? m?.[2]) !== kind) return false;
  // A continuing chunk is drawn loose, as the list it continues is.
  const loose = list.loose || (chunkContinues && blocks.length === 1);
  // The list's last item drawn alone has its end trimmed: an HTML block or
  // a fence left open there would lose the blank lines it has in the whole
  // text. (Other blocks, and a nested list's last item, end before them.)
  const end = list.items.at(-1)!.tokens.filter((t: Token) => t.type !== "space").at(-1);
  return loose && !(end && (end.type === "html" || leftOpen(end))) ? true : null;
}

/** A fenced code block without its closing fence. */
function leftOpen(block: Token): boolean {
  if (block.type !== "code" || (block as Tokens.Code).codeBlockStyle === "indented") return false;
  const lines = block.raw.trimEnd().split("\n");
  const opener = FENCE.exec(lines[0])![1];
  const closer = /^ {0,3}(\S+)[ \t]*$/.exec(lines.at(-1)!)?.[1] ?? "";
  return !(lines.length > 1 && closer.length >= opener.length && [...closer].every((c) => c === opener[0]));
}
