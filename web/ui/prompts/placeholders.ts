// Bracketed placeholders in a draft, which Tab walks through; a Markdown link's text is not one.

export const PLACEHOLDER_PATTERN = /\[[^[\]\n]{1,80}\](?!\()/g;

export interface TextRange {
  start: number;
  end: number;
}

export function placeholderRanges(text: string): TextRange[] {
  return [...text.matchAll(PLACEHOLDER_PATTERN)].map((m) => ({ start: m.index, end: m.index + m[0].length }));
}

export function nextPlaceholder(text: string, position: number, backwards: boolean): TextRange | null {
  const ranges = placeholderRanges(text);
  if (ranges.length === 0) return null;
  if (backwards) return ranges.filter((r) => r.start < position).at(-1) ?? ranges.at(-1)!;
  return ranges.find((r) => r.start >= position) ?? ranges[0];
}

export function pickPrompt(text: string): { value: string; selectStart: number; selectEnd: number } {
  const first = placeholderRanges(text)[0];
  return first ? { value: text, selectStart: first.start, selectEnd: first.end } : { value: text, selectStart: text.length, selectEnd: text.length };
}
