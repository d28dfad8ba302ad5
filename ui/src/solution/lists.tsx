import { memo, useRef, type ReactNode } from "react";
import { CutItemsNote, LONGEST_SHOWN_LIST } from "../content/limits";
import { MarkdownContent } from "../content/MarkdownContent";
import { rem } from "../widgets/rem";
import { useSliced } from "../widgets/sliced";
import { scaled } from "./SectionFrame";
import { deepDiveLines, evolutionLine, reliabilityLines } from "./text";

// Every item is drawn by a memoised component, and items are grouped in
// blocks that are drawn again only when one of their items changed: while a
// list streams in, only its last block is looked at, and in it only the
// last item is drawn again, however long the list. A list that arrives all
// at once is drawn a slice of items per task.

interface ItemLook {
  fontSize: number;
  codeTheme: string;
}

const BLOCK = 64;
// Longer lists skip their blocks out of sight.
const LONG_LIST = 4 * BLOCK;
// A list that arrives at once is drawn at most this many items, or about
// this much of their text, per task.
const SLICE_ITEMS = 256;
const SLICE_CHARS = 32 * 1024;

// About how much text an item holds: its texts' lengths, a level deep.
function sizeOf(item: unknown): number {
  if (typeof item === "string") return item.length;
  if (typeof item !== "object" || item === null) return 8;
  let n = 0;
  for (const v of Object.values(item)) n += typeof v === "string" ? v.length : Array.isArray(v) ? v.reduce<number>((m, o) => m + sizeOf(o), 0) : 8;
  return n;
}

/** Whether items `from` … `to` - 1 are the same in both lists. */
function sameItems(a: readonly unknown[], b: readonly unknown[], from: number, to: number): boolean {
  if (a === b) return true;
  for (let i = from; i < to; i++) if (a[i] !== b[i]) return false;
  return true;
}

interface BlockProps<T> extends ItemLook {
  items: readonly T[];
  from: number;
  to: number;
  item: (item: T, index: number, look: ItemLook) => ReactNode;
  /** About how tall an item is, in em, until the block was drawn once. */
  height: number;
  /** The list is long: blocks out of sight are skipped. */
  long: boolean;
}

// In a long list, a block out of sight is neither laid out nor painted;
// until it was drawn once it takes about its items' height. (A short list,
// every real answer's, is drawn as it always was: an estimated height would
// move the scroll range while the reader scrolls.)
const Block = memo(
  function Block<T>({ items, from, to, item, height, long, fontSize, codeTheme }: BlockProps<T>) {
    const look = { fontSize, codeTheme };
    const out: ReactNode[] = [];
    for (let i = from; i < to; i++) out.push(item(items[i], i, look));
    return (
      <div
        className={long ? "list-block list-block--skipped" : "list-block"}
        style={long ? { containIntrinsicSize: `auto none auto ${(to - from) * height}em` } : undefined}
      >
        {out}
      </div>
    );
  },
  (a, b) =>
    a.from === b.from && a.to === b.to && a.item === b.item && a.height === b.height && a.long === b.long && a.fontSize === b.fontSize && a.codeTheme === b.codeTheme && sameItems(a.items, b.items, a.from, a.to),
) as <T>(props: BlockProps<T>) => ReactNode;

/** The items of a list in blocks; `item` must keep its identity (a module-level function). */
function Items<T>({ items, item, height, ...look }: ItemLook & Pick<BlockProps<T>, "item" | "height"> & { items: readonly T[] }) {
  const before = useRef<readonly T[]>(items);
  const drawnBefore = useRef(0);
  const prev = before.current;
  // Another list in its place, not this one grown: drawn again from the start.
  const fresh = prev !== items && (items.length < drawnBefore.current || (drawnBefore.current > 0 && items[0] !== prev[0]));
  const shown = Math.min(items.length, LONGEST_SHOWN_LIST);
  const drawn = useSliced(shown, fresh, (from) => {
    let to = from;
    for (let chars = 0; to < shown && to - from < SLICE_ITEMS && chars < SLICE_CHARS; to++) chars += sizeOf(items[to]);
    return to;
  });
  before.current = items;
  drawnBefore.current = drawn;
  const blocks: ReactNode[] = [];
  const long = shown > LONG_LIST;
  for (let from = 0; from < drawn; from += BLOCK) {
    blocks.push(<Block key={from} items={items} from={from} to={Math.min(drawn, from + BLOCK)} item={item} height={height} long={long} {...look} />);
  }
  if (items.length > shown) blocks.push(<CutItemsNote key="cut" />);
  return <>{blocks}</>;
}

const Text = ({ content, fontSize, codeTheme }: ItemLook & { content: string }) => (
  <MarkdownContent content={content} inline fontSize={fontSize} codeTheme={codeTheme} />
);

export interface BulletListProps extends ItemLook {
  items: string[];
}

const BulletItem = memo(function BulletItem({ content, fontSize, codeTheme }: ItemLook & { content: string }) {
  return (
    <li>
      <MarkdownContent content={content} inline fontSize={fontSize} codeTheme={codeTheme} />
    </li>
  );
});

const bullet = (content: string, i: number, look: ItemLook) => <BulletItem key={i} content={content} {...look} />;

/** Disc bullets, each item an inline Markdown text. */
export function BulletList({ items, fontSize, codeTheme }: BulletListProps) {
  return (
    <ul className="solution-bullets" style={{ paddingLeft: rem(20), fontSize: scaled(fontSize) }}>
      <Items items={items} item={bullet} height={1.6} fontSize={fontSize} codeTheme={codeTheme} />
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

const deepDive = (item: unknown, i: number, look: ItemLook) => <DeepDiveItem key={i} item={item} first={i === 0} {...look} />;

export function DeepDiveList({ items, ...look }: StructuredListProps) {
  return (
    <div style={{ lineHeight: 1.5 }}>
      <Items items={items} item={deepDive} height={9} {...look} />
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

const reliability = (item: unknown, i: number, look: ItemLook) => <ReliabilityItem key={i} item={item} first={i === 0} {...look} />;

export function ReliabilityList({ items, ...look }: StructuredListProps) {
  return (
    <dl>
      <Items items={items} item={reliability} height={3.5} {...look} />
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

const evolution = (item: unknown, i: number, look: ItemLook) => <EvolutionItem key={i} item={item} first={i === 0} {...look} />;

export function EvolutionList({ items, ...look }: StructuredListProps) {
  return (
    <div>
      <Items items={items} item={evolution} height={2.5} {...look} />
    </div>
  );
}
