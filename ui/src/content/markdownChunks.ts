// A growing Markdown text in chunks that convert independently: a chunk ends
// before a line that starts a block of its own after a blank line (not
// indented, not a list item, outside any fence), where the converter ends
// every block that came before. The chunks' HTML joined is the whole text's,
// so a step converts only the last chunk, however long the text. A text with
// a link reference definition or a raw HTML block, whose effects can reach
// across blank lines, is not cut at all.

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
  let afterBlank = false;
  let uncut = false;

  const reset = () => {
    settled = [];
    settledText = "";
    seen = "";
    scanned = 0;
    fence = null;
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
        settled = [...settled, chunk];
        settledText += chunk;
      }
      const marker = FENCE.exec(line)?.[1];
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
