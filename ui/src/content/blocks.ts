// Splits a model-written text into Markdown, fenced code and a diagram still
// streaming in, and names the highlighting language of each fence.
import type { CodeLanguageKey } from "../themes";

export type ContentLanguage = CodeLanguageKey | "mermaid";

export type ContentBlock =
  | { type: "text"; content: string }
  | { type: "code"; content: string; language: ContentLanguage }
  | { type: "incomplete-mermaid"; content: string };

// A complete fence: a tag of word characters right before the line break.
const FENCE = /```(\w*)\r?\n([\s\S]*?)```/g;
const OPEN_MERMAID = /^```mermaid[ \t]*\r?\n/;

const isBlank = (s: string) => s.trim() === "";

function rest(content: string): ContentBlock {
  return OPEN_MERMAID.test(content) ? { type: "incomplete-mermaid", content } : { type: "text", content };
}

export function splitContentBlocks(text: string): ContentBlock[] {
  const blocks: ContentBlock[] = [];
  let last = 0;
  for (const m of text.matchAll(FENCE)) {
    const before = text.slice(last, m.index);
    if (!isBlank(before)) blocks.push({ type: "text", content: before });
    const body = m[2].trim();
    blocks.push({ type: "code", content: body, language: guessCodeLanguage(m[1], body) });
    last = m.index + m[0].length;
  }
  if (blocks.length === 0 && last === 0) return [rest(text)];
  const tail = text.slice(last);
  if (!isBlank(tail)) blocks.push(rest(tail));
  return blocks;
}

/**
 * splitContentBlocks for the successive texts of one stream: a text that
 * extends the one before is split on from its last complete fence (the
 * blocks before it are the same objects); any other starts afresh. A
 * complete fence stays where it is however the text grows: its closing
 * backticks are the first after its opening ones.
 */
export function createContentBlockSplitter(): (text: string) => ContentBlock[] {
  let done: ContentBlock[] = [];
  let doneText = "";
  return (text) => {
    if (text.length < doneText.length || text.slice(0, doneText.length) !== doneText) {
      done = [];
      doneText = "";
    }
    let last = doneText.length;
    const fence = new RegExp(FENCE.source, "g");
    fence.lastIndex = last;
    for (let m = fence.exec(text); m; m = fence.exec(text)) {
      const before = text.slice(last, m.index);
      if (!isBlank(before)) done = [...done, { type: "text", content: before }];
      const body = m[2].trim();
      done = [...done, { type: "code", content: body, language: guessCodeLanguage(m[1], body) }];
      last = m.index + m[0].length;
    }
    doneText = text.slice(0, last);
    if (done.length === 0 && last === 0) return [rest(text)];
    const tail = text.slice(last);
    return isBlank(tail) ? done : [...done, rest(tail)];
  };
}

const TAGS: Record<string, ContentLanguage> = {
  mermaid: "mermaid",
  sql: "sql",
  mysql: "sql",
  postgresql: "sql",
  postgres: "sql",
  python: "python",
  py: "python",
  javascript: "javascript",
  js: "javascript",
  json: "javascript",
  typescript: "typescript",
  ts: "typescript",
  java: "java",
  go: "go",
  golang: "go",
  cpp: "cpp",
  c: "cpp",
  csharp: "csharp",
  cs: "csharp",
  yaml: "plaintext",
  yml: "plaintext",
  bash: "plaintext",
  shell: "plaintext",
  sh: "plaintext",
  terminal: "plaintext",
  http: "plaintext",
  rest: "plaintext",
  api: "plaintext",
};

const SQL_WORDS = /\b(?:SELECT|INSERT|UPDATE|DELETE|CREATE\s+TABLE|ALTER\s+TABLE|DROP|FROM|WHERE|JOIN)\b/i;
const PYTHON_HINTS = /def |class |import |\bfrom\s+\S+\s+import\b|if __name__|print\(/i;
const JAVASCRIPT_HINTS = /function |const |let |var |=> |async |await /i;

export function guessCodeLanguage(tag: string, body: string): ContentLanguage {
  const key = tag.trim().toLowerCase();
  if (Object.hasOwn(TAGS, key)) return TAGS[key];
  const code = body.trim();
  if (SQL_WORDS.test(code)) return "sql";
  if (/^[[{]/.test(code) && /[\]}]$/.test(code)) return "javascript";
  if (PYTHON_HINTS.test(code)) return "python";
  if (JAVASCRIPT_HINTS.test(code)) return "javascript";
  return "plaintext";
}
