// Text shaping of the solution sections: bullets for requirement texts, the
// code of a fenced block, the lines of the structured lists.
import { formatKeySymbol } from "../platform/keyCaps";

/**
 * Drops blank lines and puts "- " before every line that has no bullet yet;
 * a line that has one keeps its indent, so nested bullets stay nested.
 */
export function ensureBullets(text: string): string {
  return text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) => (line.trim().startsWith("-") ? line : `- ${line.trim()}`))
    .join("\n");
}

// A fence that is still open (while streaming) runs to the end of the text.
const FIRST_FENCE = /```[^\n]*\n([\s\S]*?)(?:```|$)/;

/** The body of the first fenced block, or the text itself when it has none. */
export function stripFirstFence(text: string): string {
  const m = FIRST_FENCE.exec(text);
  return m ? m[1] : text;
}

/** A list of texts as the sections draw it; a single text is a one-item list. */
export function textItems(value: unknown): string[] {
  const items = Array.isArray(value) ? value : [value];
  return items.filter((item) => item !== undefined && item !== null).map(asText);
}

/** Any value a model wrote where a text belongs, as a text. */
export function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "";
  if (typeof value === "object") return JSON.stringify(value, null, 2);
  return String(value);
}

// While a record streams in, fields not yet arrived are left out of its lines.
// A model may write a number, a flag, a list or a record where a text
// belongs: drawn as its JSON text, on the line.
const field = (record: Record<string, unknown>, key: string): string | undefined => {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  if (value === undefined || value === null) return undefined;
  return typeof value === "string" ? value : JSON.stringify(value);
};

const line = (...parts: (string | undefined | false)[]) => parts.filter((p) => typeof p === "string").join("");

const asRecord = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export interface DeepDiveLines {
  title?: string;
  /** Markdown lines under the title. */
  lines: string[];
}

export function deepDiveLines(value: unknown): DeepDiveLines {
  const item = asRecord(value);
  const lines: string[] = [];
  const bottleneck = field(item, "bottleneck");
  if (bottleneck !== undefined) lines.push(`**Bottleneck:** ${bottleneck}`);
  const options = Array.isArray(item.options) ? item.options : [];
  if (options.length > 0) {
    const described = options.map((o, i) => {
      const option = asRecord(o);
      const name = field(option, "name");
      const description = field(option, "description");
      const tradeoff = field(option, "tradeoff");
      return line(
        `${i + 1}.`,
        name !== undefined && ` **${name}**`,
        description !== undefined && ` — ${description}`,
        tradeoff !== undefined && ` *(${tradeoff})*`,
      );
    });
    lines.push(`**Options:** ${described.join(" ")}`);
  }
  const chosen = field(item, "chosen");
  if (chosen !== undefined) lines.push(`**Chosen:** ${chosen}`);
  const risk = field(item, "residual_risk");
  if (risk !== undefined) lines.push(`**Risk:** ${risk}`);
  return { title: field(item, "title"), lines };
}

export interface ReliabilityLines {
  term: string;
  description: string;
}

export function reliabilityLines(value: unknown): ReliabilityLines {
  const item = asRecord(value);
  const component = field(item, "component");
  const sli = field(item, "sli");
  const slo = field(item, "slo");
  const mitigation = field(item, "mitigation");
  return {
    term: line(component, component !== undefined && sli !== undefined && " — ", sli),
    description: line(
      slo !== undefined && `SLO: ${slo}`,
      slo !== undefined && mitigation !== undefined && " · ",
      mitigation !== undefined && `Mitigation: ${mitigation}`,
    ),
  };
}

export function evolutionLine(value: unknown): string {
  const item = asRecord(value);
  const point = field(item, "inflection_point");
  const limitation = field(item, "current_limitation");
  const evolution = field(item, "evolution");
  return line(
    point !== undefined && `**${point}:**`,
    limitation !== undefined && `${point !== undefined ? " " : ""}${limitation}`,
    evolution !== undefined && ` → ${evolution}`,
  );
}

/** The key of an accelerator as a hint shows it: the text after the last "+", as its key cap shows it. */
export function hotkeyKeyLabel(accelerator: string): string {
  return formatKeySymbol(accelerator.slice(accelerator.lastIndexOf("+") + 1));
}
