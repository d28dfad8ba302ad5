// Reads a growing answer at every revealed step without starting over: the
// members of the top-level object that are complete, and the complete items
// of a list that is the value of the member still coming in, are read once
// and kept; only the item (or member) still coming in is repaired and read
// again. The results are those of parsePartialJson and parseSolutionJson on
// the whole text; wherever that cannot be shown cheaply, the whole text is
// read.
//
// Why the results agree: the whole text is P + S, where P ends with a comma
// after complete values and S is what came after it. The repair only ever
// works at the end of the text, so reading "{" + (the opening of the list,
// if any) + S repairs S exactly as the whole text does, as long as the
// repair keeps at least one member or item of S (else it would go on into P
// on the whole text) and S starts with a character the repair stops at
// (a quote, or a bracket for a list item). Otherwise the whole text is read.
//
// A string still coming in as that member's value or that item is decoded
// on from where the last step stopped: the repair closes it with a quote, so
// its value is the decoding of what came so far, which is the decodings of
// its pieces joined (pieces are cut between escapes). A long code field or
// text then costs each step what the step added.
import type { Mode } from "../shell/types/settings";
import { parsePartialJson } from "./partialJson";
import { solutionFromValue, type SolutionParse } from "./solution";

const isSpace = (c: string) => c === " " || c === "\n" || c === "\r" || c === "\t";
const endsValue = (c: string) => c === '"' || c === "}" || c === "]";
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function parseOr<T>(text: string, fallback: T): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

const FAILED = Symbol("failed");

// A member whose value is about to begin: a key, a colon, nothing else.
const MEMBER_HEAD = /^\s*"(?:[^"\\]|\\.)*"\s*:\s*$/;

// A tail in which no string closes and no bracket closes (the key of the next
// member or item still coming in). When such a tail cannot be read, the whole
// text reads as its complete part: the repair of the whole text then falls
// back to the end of the last complete value, which lies before the tail.
const endsNothing = (tail: string) =>
  tail.indexOf('"') === tail.lastIndexOf('"') && !tail.includes("}") && !tail.includes("]");

/**
 * A reader for the successive texts of one stream: called with a text that
 * extends the one before, it only scans what was added. Any other text
 * starts it afresh. Each call answers what parsePartialJson(text) answers.
 */
export function createPartialJsonReader(): (text: string) => unknown {
  let seen = "";
  // Scan state at the end of `seen`.
  let inString = false;
  let escaped = false;
  let depth = 0;
  // The last character outside white space, a closing quote counting.
  let last = "";
  // Where the last string at the top level began and ended.
  let stringStart = -1;
  let stringEnd = -1;
  // After a top-level colon: the member's value has not begun yet.
  let awaitingValue = false;
  // The key of the member whose value begins after that colon.
  let memberKey: string | null = null;
  // The string still coming in as the value of the member or list item still
  // coming in: where its content begins, what of it is decoded and up to
  // where; -1 when there is none or it cannot be read on.
  let openString = -1;
  let decoded = "";
  let decodedTo = -1;
  // Where the last escape began, and whether it is a "\u" one.
  let escapeAt = -1;
  let unicodeEscape = false;
  // The top-level value has closed, or a complete part could not be read:
  // the whole text is read.
  let closed = false;
  let broken = false;

  // The complete top-level members before `tailStart`.
  let members: Record<string, unknown> = {};
  let tailStart = 1;
  // The list that is the value of the member still coming in: its key, the
  // position of its "[", its complete items before `itemStart`.
  let listKey: string | null = null;
  let listOpen = -1;
  let items: unknown[] = [];
  let itemStart = -1;

  const reset = () => {
    seen = "";
    inString = escaped = awaitingValue = closed = broken = unicodeEscape = false;
    memberKey = null;
    openString = decodedTo = escapeAt = -1;
    decoded = "";
    depth = 0;
    last = "";
    stringStart = stringEnd = -1;
    members = {};
    tailStart = 1;
    endList();
  };

  function endList() {
    listKey = null;
    listOpen = itemStart = -1;
    items = [];
  }

  const closeMembers = (text: string, comma: number) => {
    const read = parseOr(`{${text.slice(tailStart, comma)}}`, FAILED);
    if (!isRecord(read) || Object.hasOwn(read, "__proto__")) {
      broken = true;
      return;
    }
    Object.assign(members, read);
    tailStart = comma + 1;
    endList();
  };

  const closeItems = (text: string, comma: number) => {
    const read = parseOr(`[${text.slice(itemStart, comma)}]`, FAILED);
    if (!Array.isArray(read)) {
      broken = true;
      return;
    }
    items.push(...read);
    itemStart = comma + 1;
  };

  const scan = (text: string, from: number) => {
    for (let i = from; i < text.length && !broken; i++) {
      const c = text[i];
      if (inString) {
        if (escaped) {
          escaped = false;
          unicodeEscape = c === "u";
        } else if (c === "\\") {
          escaped = true;
          escapeAt = i;
        } else if (c === '"') {
          inString = false;
          openString = -1;
          last = c;
          if (depth === 1) stringEnd = i;
        }
        continue;
      }
      if (isSpace(c)) continue;
      const beginsValue = awaitingValue;
      awaitingValue = false;
      if (c === '"') {
        inString = true;
        if (depth === 1) stringStart = i;
        openString = -1;
        if (depth === 1 && beginsValue && memberKey !== null && MEMBER_HEAD.test(text.slice(tailStart, i))) openString = i + 1;
        else if (depth === 2 && listKey !== null && text.slice(itemStart, i).trim() === "") openString = i + 1;
        decoded = "";
        decodedTo = openString;
      } else if (c === "{" || c === "[") {
        depth++;
        if (c === "[" && depth === 2 && beginsValue && stringEnd > stringStart) {
          const key = parseOr(text.slice(stringStart, stringEnd + 1), null);
          if (typeof key === "string" && key !== "__proto__") {
            listKey = key;
            listOpen = i;
            itemStart = i + 1;
          }
        }
      } else if (c === "}" || c === "]") {
        depth--;
        if (depth <= 0) closed = true;
        else if (depth === 1) endList();
      } else if (c === ":" && depth === 1) {
        awaitingValue = true;
        const key = stringEnd > stringStart ? parseOr(text.slice(stringStart, stringEnd + 1), null) : null;
        memberKey = typeof key === "string" && key !== "__proto__" ? key : null;
      } else if (c === "," && endsValue(last)) {
        if (depth === 1) closeMembers(text, i);
        else if (depth === 2 && listKey !== null) closeItems(text, i);
      }
      last = c;
    }
  };

  // The value of the whole text from the part still coming in, or undefined
  // when only reading the whole text gives it for sure.
  // The string still coming in, decoded on; undefined when it cannot be.
  const readOpenString = (text: string): string | undefined => {
    if (!inString || openString < 0) return undefined;
    // A "\u" escape cut short makes the repair fail; that is left to the whole reading.
    if (unicodeEscape && !escaped && escapeAt + 6 > text.length) return undefined;
    // A pending backslash is dropped by the repair.
    const end = escaped ? escapeAt : text.length;
    if (end > decodedTo) {
      const piece = text.slice(decodedTo, end);
      const read = parseOr(`"${piece}"`, FAILED);
      if (typeof read !== "string") {
        openString = -1;
        return undefined;
      }
      decoded += read;
      decodedTo = end;
    }
    return decoded;
  };

  const readTail = (text: string): unknown => {
    const open = readOpenString(text);
    if (open !== undefined) {
      if (listKey !== null) {
        const head = parseOr(`{${text.slice(tailStart, listOpen + 1)}]}`, FAILED);
        if (!isRecord(head) || Object.hasOwn(head, "__proto__")) return undefined;
        const out: Record<string, unknown> = Object.assign({}, members, head);
        out[listKey] = [...items, open];
        return out;
      }
      if (memberKey !== null) {
        const out: Record<string, unknown> = Object.assign({}, members);
        out[memberKey] = open;
        return out;
      }
    }
    if (listKey !== null) {
      const tail = text.slice(itemStart);
      const start = tail.trimStart();
      if (start !== "" && start[0] !== '"' && start[0] !== "{" && start[0] !== "[") return undefined;
      const value = parsePartialJson(`{${text.slice(tailStart, listOpen + 1)}${tail}`);
      if (value === null && items.length > 0 && endsNothing(tail)) {
        const head = parseOr(`{${text.slice(tailStart, listOpen + 1)}]}`, FAILED);
        if (!isRecord(head) || Object.hasOwn(head, "__proto__")) return undefined;
        const out: Record<string, unknown> = Object.assign({}, members, head);
        out[listKey] = items.slice();
        return out;
      }
      if (!isRecord(value) || Object.hasOwn(value, "__proto__")) return undefined;
      const list = value[listKey];
      if (!Array.isArray(list) || (start !== "" && list.length === 0)) return undefined;
      const out: Record<string, unknown> = Object.assign({}, members, value);
      out[listKey] = items.length === 0 ? list : [...items, ...list];
      return out;
    }
    if (tailStart === 1) return undefined;
    const tail = text.slice(tailStart);
    const start = tail.trimStart();
    if (start !== "" && start[0] !== '"') return undefined;
    const value = parsePartialJson(`{${tail}`);
    if (value === null && endsNothing(tail)) return Object.assign({}, members);
    if (!isRecord(value) || Object.hasOwn(value, "__proto__")) return undefined;
    if (start !== "" && Object.keys(value).length === 0) return undefined;
    return Object.assign({}, members, value);
  };

  return (text: string) => {
    // Compared as strings: far faster than startsWith on long texts.
    if (seen === "" || text.length < seen.length || text.slice(0, seen.length) !== seen) {
      reset();
      if (!text.startsWith("{")) return parsePartialJson(text);
      scan(text, 0);
    } else {
      scan(text, seen.length);
    }
    seen = text;
    if (broken || closed) return parsePartialJson(text);
    const value = readTail(text);
    return value === undefined ? parsePartialJson(text) : value;
  };
}

/** createPartialJsonReader for parseSolutionJson: each call answers what parseSolutionJson(text, mode) answers. */
export function createSolutionReader(): (text: string | null | undefined, mode?: Mode | string) => SolutionParse {
  const read = createPartialJsonReader();
  return (text, mode) => {
    if (!text || text.trim() === "") return solutionFromValue(null, mode);
    return solutionFromValue(read(text.trim()), mode);
  };
}
