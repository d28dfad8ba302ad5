import { MarkdownContent } from "../content/MarkdownContent";
import { rem } from "../widgets/rem";
import { scaled } from "./SectionFrame";
import { deepDiveLines, evolutionLine, reliabilityLines } from "./text";

export interface BulletListProps {
  items: string[];
  fontSize: number;
  codeTheme: string;
}

/** Disc bullets, each item an inline Markdown text. */
export function BulletList({ items, fontSize, codeTheme }: BulletListProps) {
  return (
    <ul className="solution-bullets" style={{ paddingLeft: rem(20), fontSize: scaled(fontSize) }}>
      {items.map((item, i) => (
        <li key={i}>
          <MarkdownContent content={item} inline fontSize={fontSize} codeTheme={codeTheme} />
        </li>
      ))}
    </ul>
  );
}

export interface StructuredListProps {
  items: unknown[];
  fontSize: number;
  codeTheme: string;
}

export function DeepDiveList({ items, fontSize, codeTheme }: StructuredListProps) {
  return (
    <div style={{ lineHeight: 1.5 }}>
      {items.map((item, i) => {
        const { title, lines } = deepDiveLines(item);
        return (
          <div key={i} style={{ marginTop: i === 0 ? 0 : rem(16) }}>
            {title !== undefined && (
              <h4 style={{ fontWeight: 600, fontSize: scaled(fontSize) }}>
                <MarkdownContent content={title} inline fontSize={fontSize} codeTheme={codeTheme} />
              </h4>
            )}
            {lines.map((line, j) => (
              <div key={j}>
                <MarkdownContent content={line} inline fontSize={fontSize} codeTheme={codeTheme} />
              </div>
            ))}
          </div>
        );
      })}
    </div>
  );
}

export function ReliabilityList({ items, fontSize, codeTheme }: StructuredListProps) {
  return (
    <dl>
      {items.map((item, i) => {
        const { term, description } = reliabilityLines(item);
        return (
          <div key={i} style={{ marginTop: i === 0 ? 0 : rem(8) }}>
            <dt style={{ fontWeight: 600 }}>
              <MarkdownContent content={term} inline fontSize={fontSize} codeTheme={codeTheme} />
            </dt>
            {description !== "" && (
              <dd style={{ marginLeft: rem(16) }}>
                <MarkdownContent content={description} inline fontSize={fontSize} codeTheme={codeTheme} />
              </dd>
            )}
          </div>
        );
      })}
    </dl>
  );
}

export function EvolutionList({ items, fontSize, codeTheme }: StructuredListProps) {
  return (
    <div>
      {items.map((item, i) => (
        <div key={i} style={{ marginTop: i === 0 ? 0 : rem(8) }}>
          <MarkdownContent content={evolutionLine(item)} inline fontSize={fontSize} codeTheme={codeTheme} />
        </div>
      ))}
    </div>
  );
}
