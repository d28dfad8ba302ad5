// Rewrites of model-written flowchart text so that it parses more often and
// reads better: directives we do not allow, the direction setting, labels the
// library chokes on, and emphasis for multi-line labels.

const FLOW_DIRECTIONS = "LR|TB|RL|BT|TD";

/**
 * Drops `click` directives, also those after a ";" on a line and in any
 * letter case: they bind links and callbacks to nodes, and a diagram written
 * by a model from a captured page is not ours to trust. The rendered picture
 * is scrubbed of links as well (scrubDiagramSvg).
 */
export function stripClickDirectives(code: string): string {
  return code
    .split("\n")
    .flatMap((line) => {
      const statements = splitStatements(line);
      const kept = statements.filter((s) => !CLICK.test(s));
      if (kept.length === statements.length) return [line];
      return kept.length === 0 ? [] : [kept.join(";")];
    })
    .join("\n");
}

const CLICK = /^\s*click\s/i;

// A line's statements: split at ";" outside double quotes, as the library reads them.
function splitStatements(line: string): string[] {
  const out: string[] = [];
  let start = 0;
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    if (line[i] === '"') quoted = !quoted;
    else if (line[i] === ";" && !quoted) {
      out.push(line.slice(start, i));
      start = i + 1;
    }
  }
  out.push(line.slice(start));
  return out;
}

/** Sets the direction of the first flowchart header line. */
export function applyDiagramDirection(code: string, direction: string): string {
  return code.replace(new RegExp(`^((?:flowchart|graph)[ \\t]+)(?:${FLOW_DIRECTIONS})\\b`, "m"), `$1${direction}`);
}

// id[ ( " label-with-line-breaks " ) ]
const MULTILINE_LABEL = /(\w+)\[(\(?"?)([^\]]*?\n[^\]]*?)("?\)?)\]/g;
// id[label]; a label holding brackets of its own is left to the library.
const BRACKET_NODE = /(\w+)\[([^[\]]*)\]/g;

export function fixNodeLabels(code: string): string {
  let out = code.replace(MULTILINE_LABEL, (_, id: string, open: string, label: string, close: string) => {
    const lines = label
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l !== "");
    return `${id}[${open}${lines.join(" · ")}${close}]`;
  });
  out = out.replace(BRACKET_NODE, (node, id: string, label: string) => {
    if (!/\([^)]*\)/.test(label) || label.startsWith("(") || label.startsWith('"')) return node;
    return `${id}["${label.replaceAll('"', "'")}"]`;
  });
  out = out.replace(BRACKET_NODE, (node, id: string, label: string) => {
    if (label.includes('"') || !/[/:]/.test(label) || label.startsWith("(")) return node;
    return `${id}["${label}"]`;
  });
  return out;
}

const STYLED = /<\/?[bis]>|<span/i;

/** Bold first lines (and first lines after a gap) and bullets for "- " lines of labels split by <br>. */
export function emphasizeLabelLines(code: string): string {
  return code.replace(BRACKET_NODE, (node, id: string, raw: string) => {
    if (raw.startsWith("(") || raw.startsWith("{")) return node;
    const label = raw.length >= 2 && raw.startsWith('"') && raw.endsWith('"') ? raw.slice(1, -1) : raw;
    if (!label.includes("<br>") || STYLED.test(label)) return node;
    const pieces = label.split("<br>");
    const rewritten = pieces.map((piece, i) => {
      const blank = piece.trim() === "";
      if (i === 0) return blank ? piece : `<b>${piece.trim()}</b>`;
      if (piece.trimStart().startsWith("- ")) return `• ${piece.trimStart().slice(2)}`;
      if (!blank && pieces[i - 1].trim() === "") return `<b>${piece.trim()}</b>`;
      return piece;
    });
    return `${id}["${rewritten.join("<br>")}"]`;
  });
}
