// The select menu's logic: which option is selected, and which parts of a
// label or tag text are set in bold.

export interface SelectOption {
  value: string;
  label: string;
  /** Shown at the right of the row, e.g. ratings "🎯9 · 🚀7". */
  tags?: string;
  /** A second line; its full text shows in a tooltip. */
  description?: string;
}

export interface SelectOptionGroup {
  label: string;
  /** Colour of the group's rows. */
  textColor?: string;
  options: SelectOption[];
}

export interface TextRun {
  text: string;
  bold: boolean;
}

/** Every maximal run of the digits 0-9 bold, the rest plain. */
export function boldDigits(text: string): TextRun[] {
  return text
    .split(/([0-9]+)/)
    .filter((part) => part !== "")
    .map((part) => ({ text: part, bold: /^[0-9]/.test(part) }));
}

/**
 * A label with ": " in it: the text before the first one bold, then ": ",
 * then the rest with its digit runs bold. Other labels stay as they are.
 */
export function formatLabel(label: string): TextRun[] {
  const cut = label.indexOf(": ");
  if (cut < 0) return [{ text: label, bold: false }];
  const runs: TextRun[] = [];
  if (cut > 0) runs.push({ text: label.slice(0, cut), bold: true });
  runs.push({ text: ": ", bold: false }, ...boldDigits(label.slice(cut + 2)));
  return runs;
}

/** The option of `value`: from the flat list when one is given, else the first in the groups. */
export function findSelectedOption(
  value: string,
  options?: readonly SelectOption[],
  optionGroups?: readonly SelectOptionGroup[],
): SelectOption | undefined {
  if (options) return options.find((o) => o.value === value);
  for (const group of optionGroups ?? []) {
    const found = group.options.find((o) => o.value === value);
    if (found) return found;
  }
  return undefined;
}
