// Model-written Markdown to HTML that is safe to insert: converted with
// GitHub-flavoured Markdown, then cut down to a small allow-list.
import DOMPurify from "dompurify";
import { Marked, type Token } from "marked";

const ALLOWED_TAGS = [
  "p", "br", "strong", "em", "u", "s", "code", "pre",
  "h1", "h2", "h3", "h4", "h5", "h6",
  "ul", "ol", "li", "blockquote", "a", "img",
  "table", "thead", "tbody", "tr", "th", "td",
];
const ALLOWED_ATTR = ["href", "src", "alt", "class"];

// Our own instance: nothing else on the page can change its options.
const converter = new Marked({ gfm: true, breaks: false });

// Most of the model's texts come out of the converter as allowed tags without
// attributes around escaped text. The sanitiser would return such HTML as it
// is, and it builds a whole document for every call: while an answer streams
// in, that was most of the page's work at each step.
const BARE_ALLOWED_TAG = /<\/?(?:p|br|strong|em|code|ul|ol|li|blockquote|h[1-6])>/g;

// A line the converter cannot read as the start of a block of its own, nor
// as a link definition: one that begins with a letter, bold, inline code or
// a number that marks no list item.
const PARAGRAPH_LINE = /(?:\p{L}|\*\*[^\s*]|`[^`]|\d+(?![\d.)]))/uy;

/**
 * Whether the converter surely reads `text` as one paragraph, its text
 * whole: every line is a paragraph line (so none is blank), with no
 * carriage return and no white space at the end.
 */
export function oneParagraph(text: string): boolean {
  if (text === "" || text.includes("\r") || /\s/.test(text.at(-1)!)) return false;
  for (let at = 0; at >= 0; ) {
    PARAGRAPH_LINE.lastIndex = at;
    if (!PARAGRAPH_LINE.test(text)) return false;
    const end = text.indexOf("\n", at);
    at = end < 0 ? -1 : end + 1;
  }
  return true;
}

export function renderMarkdown(text: string): string {
  // Most list items are one paragraph: converted inline and put in one, it
  // gives the same HTML for a sixth of the work in the app's web engine,
  // whose reading of blocks costs several times an item's inline reading.
  const html = oneParagraph(text) ? `<p>${converter.parseInline(text, { async: false })}</p>\n` : converter.parse(text, { async: false });
  if (!html.replace(BARE_ALLOWED_TAG, "").includes("<")) return html;
  return DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR });
}

/** The text's top-level blocks as the converter reads them (their inline text not read). */
export function readBlocks(text: string): Token[] {
  return new converter.Lexer({ ...converter.defaults }).blockTokens(text.replace(/\r\n|\r/g, "\n"));
}
