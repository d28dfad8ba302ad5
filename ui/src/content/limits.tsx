// How much of one model-written text or list is drawn. A real answer's
// longest field is far shorter; a looping or hostile model can write
// megabytes into one, which no window could draw in a usable time. The rest
// is cut, and the page says so where it was cut.
import { rem } from "../widgets/rem";

/** The longest code of one value drawn, in UTF-16 code units. */
export const LONGEST_SHOWN_TEXT = 256 * 1024;
/**
 * The longest Markdown text of one value drawn: a single block of it (one
 * paragraph or list) is converted again at every step while it grows.
 */
export const LONGEST_SHOWN_MARKDOWN = 64 * 1024;
/** The most items of one list drawn. */
export const LONGEST_SHOWN_LIST = 50_000;

export interface Cut {
  /** What is drawn. */
  shown: string;
  /** Whether anything is not. */
  cut: boolean;
}

/** `text` cut to `limit`, at a line break when one is near the limit. */
export function cutText(text: string, limit = LONGEST_SHOWN_TEXT): Cut {
  if (text.length <= limit) return { shown: text, cut: false };
  const at = text.lastIndexOf("\n", limit);
  return { shown: text.slice(0, at > limit / 2 ? at : limit), cut: true };
}

// The notes do not change while the text or list grows on: a change would
// lay the whole long text around them out again at every step.
const NOTE = { marginTop: rem(6), color: "var(--theme-text-secondary)", fontStyle: "italic", fontSize: "var(--fs-sm)" } as const;

/** The note where a text was cut. */
export function CutNote() {
  return (
    <div role="note" className="cut-note" style={NOTE}>
      Cut here: the rest of this text is too long to show.
    </div>
  );
}

/** The note where a list was cut. */
export function CutItemsNote() {
  return (
    <div role="note" className="cut-note" style={NOTE}>
      Cut here: the rest of this list is too long to show.
    </div>
  );
}
