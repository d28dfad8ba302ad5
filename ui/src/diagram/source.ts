// Finds the mermaid text and the hand-drawn ASCII diagram in a diagram field,
// and tells a diagram still streaming in from a finished one.

export interface DiagramContent {
  mermaidCode: string;
  asciiContent: string;
}

const ASCII_SEPARATOR = /---\s*ASCII\s+DIAGRAM\s*---/i;
const MERMAID_FENCE = /```mermaid\s*\n([\s\S]*?)```/;
const DIAGRAM_START = [
  /^graph[ \t\r\n]/,
  /^flowchart[ \t\r\n]/,
  /^(?:sequenceDiagram|classDiagram|stateDiagram|erDiagram|gantt|pie|journey|gitGraph|mindmap|timeline)/,
];

export function extractMermaidCode(text: string): string {
  const fence = MERMAID_FENCE.exec(text);
  if (fence) return fence[1].trim();
  const trimmed = text.trim();
  return DIAGRAM_START.some((start) => start.test(trimmed)) ? trimmed : "";
}

export function splitDiagramContent(content: string): DiagramContent {
  const separator = ASCII_SEPARATOR.exec(content);
  if (separator) {
    return {
      mermaidCode: extractMermaidCode(content.slice(0, separator.index).trim()),
      asciiContent: content.slice(separator.index + separator[0].length).trim(),
    };
  }
  const fence = MERMAID_FENCE.exec(content);
  if (fence) {
    const around = [content.slice(0, fence.index).trim(), content.slice(fence.index + fence[0].length).trim()];
    return { mermaidCode: fence[1].trim(), asciiContent: around.filter((s) => s !== "").join("\n\n") };
  }
  const code = extractMermaidCode(content);
  if (code !== "") return { mermaidCode: code, asciiContent: "" };
  return { mermaidCode: "", asciiContent: content.trim() };
}

const count = (text: string, c: string) => text.split(c).length - 1;

/** False while the text is cut inside an edge or a label: such text is never sent to the library. */
export function isDiagramComplete(code: string): boolean {
  const lines = code.trim().split("\n");
  const last = lines[lines.length - 1].trim();
  if (/(?:-->|--)[ \t|]*$/.test(last) || /[[(|:]$/.test(last)) return false;
  return count(code, "[") <= count(code, "]");
}
