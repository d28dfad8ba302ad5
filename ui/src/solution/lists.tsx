import { memo } from "react";
import { MarkdownContent } from "../content/MarkdownContent";
import { rem } from "../widgets/rem";
import { scaled } from "./SectionFrame";
import { deepDiveLines, evolutionLine, reliabilityLines } from "./text";

// Every item is drawn by a memoised component: while a list streams in,
// only its last item changes, and the others are not drawn again.

interface ItemLook {
  fontSize: number;
  codeTheme: string;
}

const Text = ({ content, fontSize, codeTheme }: ItemLook & { content: string }) => (
  <MarkdownContent content={content} inline fontSize={fontSize} codeTheme={codeTheme} />
);

export interface BulletListProps extends ItemLook {
  items: string[];
}

const BulletItem = memo(function BulletItem(props: ItemLook & { content: string }) {
  return (
    <li>
      <Text {...props} />
    </li>
  );
});

/** Disc bullets, each item an inline Markdown text. */
export function BulletList({ items, fontSize, codeTheme }: BulletListProps) {
  return (
    <ul className="solution-bullets" style={{ paddingLeft: rem(20), fontSize: scaled(fontSize) }}>
      {items.map((item, i) => (
        <BulletItem key={i} content={item} fontSize={fontSize} codeTheme={codeTheme} />
      ))}
    </ul>
  );
}

export interface StructuredListProps extends ItemLook {
  /** Records as far as they have arrived; unchanged ones are the same objects. */
  items: unknown[];
}

interface ItemProps extends ItemLook {
  item: unknown;
  first: boolean;
}

const DeepDiveItem = memo(function DeepDiveItem({ item, first, ...look }: ItemProps) {
  const { title, lines } = deepDiveLines(item);
  return (
    <div style={{ marginTop: first ? 0 : rem(16) }}>
      {title !== undefined && (
        <h4 style={{ fontWeight: 600, fontSize: scaled(look.fontSize) }}>
          <Text content={title} {...look} />
        </h4>
      )}
      {lines.map((line, j) => (
        <div key={j}>
          <Text content={line} {...look} />
        </div>
      ))}
    </div>
  );
});

export function DeepDiveList({ items, ...look }: StructuredListProps) {
  return (
    <div style={{ lineHeight: 1.5 }}>
      {items.map((item, i) => (
        <DeepDiveItem key={i} item={item} first={i === 0} {...look} />
      ))}
    </div>
  );
}

const ReliabilityItem = memo(function ReliabilityItem({ item, first, ...look }: ItemProps) {
  const { term, description } = reliabilityLines(item);
  return (
    <div style={{ marginTop: first ? 0 : rem(8) }}>
      <dt style={{ fontWeight: 600 }}>
        <Text content={term} {...look} />
      </dt>
      {description !== "" && (
        <dd style={{ marginLeft: rem(16) }}>
          <Text content={description} {...look} />
        </dd>
      )}
    </div>
  );
});

export function ReliabilityList({ items, ...look }: StructuredListProps) {
  return (
    <dl>
      {items.map((item, i) => (
        <ReliabilityItem key={i} item={item} first={i === 0} {...look} />
      ))}
    </dl>
  );
}

const EvolutionItem = memo(function EvolutionItem({ item, first, ...look }: ItemProps) {
  return (
    <div style={{ marginTop: first ? 0 : rem(8) }}>
      <Text content={evolutionLine(item)} {...look} />
    </div>
  );
});

export function EvolutionList({ items, ...look }: StructuredListProps) {
  return (
    <div>
      {items.map((item, i) => (
        <EvolutionItem key={i} item={item} first={i === 0} {...look} />
      ))}
    </div>
  );
}
