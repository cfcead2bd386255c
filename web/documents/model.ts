// The document model every export writer reads: inline runs, blocks and slides.

/** A run is code, or plain text with any of bold and italic, or a link; marks do not nest. */
export interface InlineRun {
  text: string;
  code?: boolean;
  bold?: boolean;
  italic?: boolean;
  link?: string;
}

export type Block =
  | { type: "heading"; level: number; inlines: InlineRun[] }
  | { type: "paragraph"; inlines: InlineRun[] }
  | { type: "listItem"; inlines: InlineRun[] }
  | { type: "quote"; inlines: InlineRun[] }
  | { type: "code"; text: string }
  | { type: "table"; header: string[]; rows: string[][] };

export interface Slide {
  title: string;
  bullets: string[];
}

export function runsText(runs: readonly InlineRun[]): string {
  let text = "";
  for (const run of runs) text += run.text;
  return text;
}

/**
 * Index of the next `ch` at or after `from`, remembered per character so that a scan over text full of
 * unclosed markers stays linear instead of searching to the end from every marker.
 */
class NextIndex {
  private readonly cache = new Map<string, { from: number; at: number }>();
  constructor(private readonly text: string) {}
  find(ch: string, from: number): number {
    const hit = this.cache.get(ch);
    if (hit && hit.from <= from && (hit.at === -1 || hit.at >= from)) return hit.at;
    const at = this.text.indexOf(ch, from);
    this.cache.set(ch, { from, at });
    return at;
  }
}

function isSpace(ch: string): boolean {
  return /\s/.test(ch);
}

export function parseInlineRuns(text: string): InlineRun[] {
  const runs: InlineRun[] = [];
  const next = new NextIndex(text);
  // Where a link's URL ends (at ")" or white space), by the position of the "](" that opens it.
  const urlEnds = new Map<number, number>();
  let plainStart = 0;
  let i = 0;
  const emit = (run: InlineRun, end: number) => {
    if (plainStart < i) runs.push({ text: text.slice(plainStart, i) });
    runs.push(run);
    i = end;
    plainStart = end;
  };
  while (i < text.length) {
    const ch = text[i];
    if (ch === "`") {
      const close = next.find("`", i + 1);
      if (close > i + 1) {
        emit({ text: text.slice(i + 1, close), code: true }, close + 1);
        continue;
      }
    } else if (ch === "*") {
      const marks = text.startsWith("***", i) ? 3 : text.startsWith("**", i) ? 2 : 1;
      let matched = false;
      for (let n = marks; n >= 1 && !matched; n--) {
        const close = next.find("*", i + n);
        if (close > i + n && text.startsWith("*".repeat(n), close)) {
          const inner = text.slice(i + n, close);
          emit(n === 3 ? { text: inner, bold: true, italic: true } : n === 2 ? { text: inner, bold: true } : { text: inner, italic: true }, close + n);
          matched = true;
        }
      }
      if (matched) continue;
    } else if (ch === "[") {
      const close = next.find("]", i + 1);
      if (close > i + 1 && text[close + 1] === "(") {
        let end = urlEnds.get(close);
        if (end === undefined) {
          end = close + 2;
          while (end < text.length && text[end] !== ")" && !isSpace(text[end])) end++;
          urlEnds.set(close, end);
        }
        if (end > close + 2 && text[end] === ")") {
          emit({ text: text.slice(i + 1, close), link: text.slice(close + 2, end) }, end + 1);
          continue;
        }
      }
    }
    i++;
  }
  if (plainStart < text.length) runs.push({ text: text.slice(plainStart) });
  return runs;
}

export function splitTableRow(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|")) row = row.slice(0, -1);
  return row.split("|").map((cell) => cell.trim());
}

const FENCE = /^\s*(```|~~~)\s*\S*\s*$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const BULLET = /^\s*[-*+]\s+(.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(.*)$/;
const QUOTE = /^\s*> ?(.*)$/;

function isTableSeparator(line: string | undefined): boolean {
  return line !== undefined && /^[\s:|-]*$/.test(line) && line.includes("-");
}

/** Drops a closing run of "#" marks (only when set off by white space, so "C#" stays) and trailing space. */
function headingText(raw: string): string {
  let text = raw.trimEnd();
  let end = text.length;
  while (end > 0 && text[end - 1] === "#") end--;
  if (end < text.length && (end === 0 || isSpace(text[end - 1]))) text = text.slice(0, end).trimEnd();
  return text;
}

/** A block as its lines give it, before the inline marks of its text are read. */
type LineBlock =
  | { type: "code"; text: string }
  | { type: "heading"; level: number; text: string }
  | { type: "listItem" | "quote" | "paragraph"; text: string }
  | { type: "table"; header: string[]; rows: string[][] };

function* lineBlocks(markdown: string): Generator<LineBlock> {
  const lines = markdown.replace(/\r\n/g, "\n").split("\n");
  let pending: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    let block: LineBlock | null = null;
    const fence = FENCE.exec(line);
    let m: RegExpExecArray | null;
    if (fence) {
      const marker = fence[1];
      const code: string[] = [];
      i++;
      while (i < lines.length && lines[i].trim() !== marker) code.push(lines[i++]);
      block = { type: "code", text: code.join("\n") };
    } else if ((m = HEADING.exec(line))) {
      block = { type: "heading", level: m[1].length, text: headingText(m[2]) };
    } else if ((m = BULLET.exec(line) ?? NUMBERED.exec(line))) {
      block = { type: "listItem", text: m[1].trimEnd() };
    } else if ((m = QUOTE.exec(line))) {
      block = { type: "quote", text: m[1].trimEnd() };
    } else if (line.includes("|") && isTableSeparator(lines[i + 1])) {
      const header = splitTableRow(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i].includes("|")) rows.push(splitTableRow(lines[i++]));
      i--;
      block = { type: "table", header, rows };
    }
    if (block === null && line.trim() !== "") {
      pending.push(line.trim());
      continue;
    }
    if (pending.length > 0) yield { type: "paragraph", text: pending.join(" ") };
    pending = [];
    if (block) yield block;
  }
  if (pending.length > 0) yield { type: "paragraph", text: pending.join(" ") };
}

export function parseMarkdownBlocks(markdown: string): { blocks: Block[] } {
  const blocks: Block[] = [];
  for (const block of lineBlocks(markdown)) {
    if (block.type === "code" || block.type === "table") blocks.push(block);
    else if (block.type === "heading") blocks.push({ type: "heading", level: block.level, inlines: parseInlineRuns(block.text) });
    else blocks.push({ type: block.type, inlines: parseInlineRuns(block.text) });
  }
  return { blocks };
}

/** The document's first table, as `parseMarkdownBlocks` would find it, without reading the text around it. */
export function firstMarkdownTable(markdown: string): { header: string[]; rows: string[][] } | null {
  for (const block of lineBlocks(markdown)) if (block.type === "table") return { header: block.header, rows: block.rows };
  return null;
}

/** One slide per heading of level 1 or 2; text under it becomes bullets. */
export function markdownSlides(markdown: string): Slide[] {
  const slides: Slide[] = [];
  for (const block of parseMarkdownBlocks(markdown).blocks) {
    if (block.type === "heading" && block.level <= 2) {
      slides.push({ title: runsText(block.inlines), bullets: [] });
      continue;
    }
    if (slides.length === 0) {
      slides.push({ title: block.type === "paragraph" ? runsText(block.inlines) : "Slides", bullets: [] });
      continue;
    }
    if (block.type === "paragraph" || block.type === "listItem" || block.type === "quote") {
      slides[slides.length - 1].bullets.push(runsText(block.inlines));
    }
  }
  return slides.length > 0 ? slides : [{ title: "Slides", bullets: [] }];
}
