// Gives architecture nodes a shape by what they are (stores as cylinders,
// queues as hexagons, gateways as diamonds, clients rounded) and colours the
// shapes from the app theme.
import type { ThemeColors } from "./colors";

export type NodeShape = "cylinder" | "hexagon" | "diamond" | "rounded";

export const NODE_SHAPE_PATTERNS: readonly { shape: NodeShape; words: readonly string[] }[] = [
  {
    shape: "cylinder",
    words: [
      "postgres", "mysql", "dynamo", "mongo", "cockroach", "cassandra", "database", "db", "aurora", "rds",
      "spanner", "sqlite", "supabase", "redis", "memcached", "cache", "elasticache", "cdn", "cloudfront",
      "cloudflare",
    ],
  },
  { shape: "hexagon", words: ["kafka", "sqs", "rabbitmq", "queue", "kinesis", "pubsub", "nats", "pulsar", "sns", "event"] },
  { shape: "diamond", words: ["gateway", "nginx", "haproxy", "alb", "nlb", "lb", "envoy", "istio", "router"] },
  { shape: "rounded", words: ["client", "user", "browser", "mobile", "app", "frontend", "ui"] },
];

/** Lower-case words of an identifier or label: camelCase, snake_case, kebab-case and dotted parts split. */
export function splitIdentifierWords(text: string): string[] {
  return text
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .split(/[\s_.-]+/)
    .map((w) => w.toLowerCase())
    .filter((w) => w !== "");
}

export function classifyNodeShape(identifier: string, label: string): NodeShape | null {
  const joined = `${identifier} ${label}`.toLowerCase();
  if (/load.?balancer|api.?gw/.test(joined)) return "diamond";
  if (/event.?(?:bus|stream)|pub.?sub/.test(joined)) return "hexagon";
  const words = new Set([...splitIdentifierWords(identifier), ...splitIdentifierWords(label)]);
  for (const { shape, words: known } of NODE_SHAPE_PATTERNS) {
    if (known.some((w) => words.has(w))) return shape;
  }
  return null;
}

/** `colour` with an alpha byte ("#83a598" at 0.1 gives "#83a5981a"); anything but 3 or 6 hex digits stays as it is. */
export function withAlpha(colour: string, alpha: number): string {
  let hex = colour.replace("#", "");
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  if (!/^[0-9a-f]{6}$/i.test(hex)) return colour;
  return `#${hex}${Math.round(alpha * 255).toString(16).padStart(2, "0")}`;
}

const SHAPE_FORM: Record<NodeShape, (label: string) => string> = {
  cylinder: (l) => `[(${l})]`,
  hexagon: (l) => `{{${l}}}`,
  diamond: (l) => `{${l}}`,
  rounded: (l) => `(${l})`,
};

const SHAPE_COLOUR: Record<NodeShape, keyof ThemeColors> = {
  cylinder: "danger",
  hexagon: "warning",
  diamond: "accent",
  rounded: "success",
};

// Nodes already drawn in a shape, tried in this order.
const SHAPED_NODES: readonly [NodeShape, RegExp][] = [
  ["cylinder", /(\w+)\[\(.*?\)\](?!:::)/g],
  ["hexagon", /(\w+)\{\{.*?\}\}(?!:::)/g],
  ["diamond", /(\w+)\{(?!\{)[^{}]*\}(?!\}|:::)/g],
  ["rounded", /(\w+)\((?![([])[^()]*\)(?!:::)/g],
];

const PLAIN_NODE = /(\w+)\[(?![({])([^[\]]*)\](?!:::)/g;
const KEPT_LINE = /^(?:%%|subgraph\b)|^end$/;
const HEADER_LINE = /^(?:flowchart|graph)(?:\s|$)/i;

// Quoted labels and |edge labels| on a line: node-like text inside them is text.
function textRanges(line: string): [number, number][] {
  return [...line.matchAll(/"[^"]*"|\|[^|]*\|/g)].map((m) => [m.index, m.index + m[0].length]);
}

// Replaces the matches of `pattern` that start outside quoted text.
function replaceOutsideText(line: string, pattern: RegExp, replace: (match: RegExpExecArray) => string): string {
  const ranges = textRanges(line);
  const inText = (at: number) => ranges.some(([from, to]) => at > from && at < to);
  let out = "";
  let last = 0;
  for (const m of line.matchAll(pattern)) {
    if (inText(m.index)) continue;
    out += line.slice(last, m.index) + replace(m as RegExpExecArray);
    last = m.index + m[0].length;
  }
  return out + line.slice(last);
}

const stripQuotes = (label: string) => label.replace(/^["']/, "").replace(/["']$/, "");
// Our own emphasis adds <b> and <br> to labels; words are read without tags.
const withoutTags = (label: string) => label.replace(/<[^>]*>/g, " ");

/** Draws recognised nodes in their shape, and adds the class definitions that colour them after each header line. */
export function styleNodeShapes(code: string, colors: ThemeColors): string {
  const lines = code.split("\n");
  const noted = new Set<NodeShape>();
  const rewritable = (line: string) => {
    const t = line.trim();
    return !KEPT_LINE.test(t) && !HEADER_LINE.test(t);
  };

  const styled = lines.map((line) => {
    if (!rewritable(line)) return line;
    let out = replaceOutsideText(line, PLAIN_NODE, (m) => {
      const [node, id, label] = m;
      const shape = classifyNodeShape(id, withoutTags(stripQuotes(label)));
      if (!shape) return node;
      noted.add(shape);
      return `${id}${SHAPE_FORM[shape](label)}:::${shape}`;
    });
    for (const [shape, pattern] of SHAPED_NODES) {
      out = replaceOutsideText(out, pattern, (m) => {
        noted.add(shape);
        return `${m[0]}:::${shape}`;
      });
    }
    return out;
  });

  const definitions = [
    `    classDef default fill:${withAlpha(colors.info, 0.1)},stroke:${colors.info},stroke-width:1.5px,color:${colors.text}`,
  ];
  for (const shape of ["cylinder", "hexagon", "diamond", "rounded"] as const) {
    if (!noted.has(shape)) continue;
    const c = colors[SHAPE_COLOUR[shape]];
    definitions.push(`    classDef ${shape} fill:${withAlpha(c, 0.2)},stroke:${c},stroke-width:2px,color:${colors.text}`);
  }
  if (!styled.some((line) => HEADER_LINE.test(line.trim()))) return code;
  return styled.flatMap((line) => (HEADER_LINE.test(line.trim()) ? [line, ...definitions] : [line])).join("\n");
}
