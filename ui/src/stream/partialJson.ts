// Reads the fullest JSON value out of a prefix of a JSON text, as a solution
// streams in. The repair is deliberately simple and linear: close an open
// string, drop a dangling key or a possibly cut literal, close the brackets.

const MAX_TRIM_PASSES = 10;
const STRUCTURAL = new Set(['"', "{", "}", "[", "]", ":", ","]);

function tryParse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

// True when the quote at `i` is preceded by an even number of backslashes.
function isUnescapedQuote(text: string, i: number): boolean {
  if (text[i] !== '"') return false;
  let slashes = 0;
  for (let j = i - 1; j >= 0 && text[j] === "\\"; j--) slashes++;
  return slashes % 2 === 0;
}

function trimTail(input: string): string {
  let text = input;
  for (let pass = 0; pass < MAX_TRIM_PASSES; pass++) {
    text = text.trimEnd();
    if (text === "") break;
    const last = text[text.length - 1];
    if (last === '"' || last === "}" || last === "]") break;
    if (last === ",") {
      text = text.slice(0, -1);
      continue;
    }
    if (last === ":") {
      text = text.slice(0, -1).trimEnd();
      if (text.endsWith('"')) {
        // That quote closes a key whose value never came: the key goes.
        for (let i = text.length - 2; i >= 0; i--) {
          if (isUnescapedQuote(text, i)) {
            text = text.slice(0, i).trimEnd();
            if (text.endsWith(",")) text = text.slice(0, -1);
            break;
          }
        }
      }
      continue;
    }
    if (last === "{" || last === "[") break;
    // A number, true, false or null that may be cut short, or stray text.
    let cut = -1;
    for (let i = text.length - 1; i >= 0; i--) {
      if (STRUCTURAL.has(text[i])) {
        cut = i;
        break;
      }
    }
    if (cut < 0) break;
    text = text.slice(0, cut + 1);
  }
  return text;
}

function closeBrackets(text: string): string {
  const openers: string[] = [];
  let inString = false;
  let escaped = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c === "\\") escaped = true;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === "{" || c === "[") {
      openers.push(c);
    } else if (c === "}" || c === "]") {
      openers.pop();
    }
  }
  let closers = "";
  for (let i = openers.length - 1; i >= 0; i--) closers += openers[i] === "{" ? "}" : "]";
  return text + closers;
}

/** The parsed value of `text`, repaired if it is a cut-off JSON text; null when no repair parses. */
export function parsePartialJson(text: string): unknown {
  const whole = tryParse(text);
  if (whole.ok) return whole.value;

  let inString = false;
  let escaped = false;
  let lastEnd = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c === "\\") escaped = true;
      else if (c === '"') {
        inString = false;
        lastEnd = i + 1;
      }
    } else if (c === '"') {
      inString = true;
    } else if (c === "}" || c === "]") {
      lastEnd = i + 1;
    }
  }

  let first = text;
  if (inString) {
    if (escaped) first = first.slice(0, -1);
    first += '"';
  }
  const repaired = tryParse(closeBrackets(trimTail(first)));
  if (repaired.ok) return repaired.value;

  if (lastEnd > 1) {
    const shorter = tryParse(closeBrackets(trimTail(text.slice(0, lastEnd))));
    if (shorter.ok) return shorter.value;
  }
  return null;
}
