// Model-written Markdown to HTML that is safe to insert: converted with
// GitHub-flavoured Markdown, then cut down to a small allow-list.
import DOMPurify from "dompurify";
import { Marked } from "marked";

const ALLOWED_TAGS = [
  "p", "br", "strong", "em", "u", "s", "code", "pre",
  "h1", "h2", "h3", "h4", "h5", "h6",
  "ul", "ol", "li", "blockquote", "a", "img",
  "table", "thead", "tbody", "tr", "th", "td",
];
const ALLOWED_ATTR = ["href", "src", "alt", "class"];

// Our own instance: nothing else on the page can change its options.
const converter = new Marked({ gfm: true, breaks: false });

export function renderMarkdown(text: string): string {
  const html = converter.parse(text, { async: false });
  return DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR });
}
