/**
 * How deep a reply may nest before the reply view shows it as plain text. The Markdown pipeline's cost grows
 * far faster than the text with nesting (hundreds of nested lists take seconds, thousands freeze the page),
 * while no reply a reader can follow nests anywhere near this deep.
 */
export const REPLY_NESTING_LIMIT = 32;

type Container = { kind: "quote" } | { kind: "item"; contentColumn: number };

const TAB_STOP = 4;

function isSpace(code: number) {
  return code === 32 || code === 9 || code === 13;
}

function isBlank(line: string) {
  for (let index = 0; index < line.length; index++) if (!isSpace(line.charCodeAt(index))) return false;
  return true;
}

function isDigit(code: number) {
  return code >= 48 && code <= 57;
}

/** A whole line of three or more `-`, `*` or `_` (spaces between allowed) is a rule, not a list. */
function isThematicBreak(line: string, from: number) {
  let marker = "";
  let count = 0;
  for (let index = from; index < line.length; index++) {
    const char = line[index];
    if (char === " " || char === "\t") continue;
    if (char !== "-" && char !== "*" && char !== "_") return false;
    if (marker && char !== marker) return false;
    marker = char;
    count++;
  }
  return count >= 3;
}

/**
 * One line read from a given position: its leading whitespace measured in columns (tabs to the next stop).
 */
class LineCursor {
  index: number;
  column: number;

  constructor(
    readonly line: string,
    index = 0,
    column = 0,
  ) {
    this.index = index;
    this.column = column;
  }

  /** Columns of whitespace from here, without moving. */
  indent(): number {
    let column = this.column;
    for (let index = this.index; index < this.line.length && isSpace(this.line.charCodeAt(index)); index++) {
      column = this.line[index] === "\t" ? column + TAB_STOP - (column % TAB_STOP) : column + 1;
    }
    return column - this.column;
  }

  /** Moves over whitespace up to the given column. */
  skipTo(targetColumn: number) {
    while (this.column < targetColumn && this.index < this.line.length && isSpace(this.line.charCodeAt(this.index))) {
      this.column = this.line[this.index] === "\t" ? this.column + TAB_STOP - (this.column % TAB_STOP) : this.column + 1;
      this.index++;
    }
  }

  skipSpaces() {
    this.skipTo(Number.MAX_SAFE_INTEGER);
  }

  atEnd() {
    return this.index >= this.line.length;
  }

  advance(characters: number) {
    this.index += characters;
    this.column += characters;
  }
}

/** The marker of a list item at the cursor, as its length in characters, or 0 when there is none. */
function listMarkerLength(line: string, index: number): number {
  const code = line.charCodeAt(index);
  let end = index;
  if (code === 45 || code === 43 || code === 42) {
    end = index + 1;
  } else {
    while (end < line.length && end - index < 9 && isDigit(line.charCodeAt(end))) end++;
    if (end === index || (line[end] !== "." && line[end] !== ")")) return 0;
    end++;
  }
  return end >= line.length || isSpace(line.charCodeAt(end)) ? end - index : 0;
}

/** The fence a line opens (``` or ~~~, three or more), or undefined. */
function fenceAt(line: string, index: number): string | undefined {
  const char = line[index];
  if (char !== "`" && char !== "~") return undefined;
  let end = index;
  while (line[end] === char) end++;
  return end - index >= 3 ? line.slice(index, end) : undefined;
}

/**
 * Whether a reply nests block quotes, list items or open link brackets deeper than `limit`. One pass over the
 * text that stops at the first excess, so a hostile reply costs no more than its length; fenced code is not
 * read for nesting. It follows the Markdown container rules closely enough for a bound, not for rendering.
 */
export function nestsDeeperThan(text: string, limit: number = REPLY_NESTING_LIMIT): boolean {
  const containers: Container[] = [];
  let fence: string | undefined;
  let brackets = 0;
  let lineStart = 0;
  while (lineStart <= text.length) {
    let lineEnd = text.indexOf("\n", lineStart);
    if (lineEnd === -1) lineEnd = text.length;
    const line = text.slice(lineStart, lineEnd);
    lineStart = lineEnd + 1;

    if (fence !== undefined) {
      const cursor = new LineCursor(line);
      cursor.skipSpaces();
      while (line[cursor.index] === ">") {
        cursor.advance(1);
        cursor.skipSpaces();
      }
      if (line.startsWith(fence, cursor.index)) fence = undefined;
      continue;
    }

    if (isBlank(line)) {
      // A blank line ends a paragraph, and with it any link that was still open.
      brackets = 0;
      continue;
    }

    const cursor = new LineCursor(line);
    let matched = 0;
    for (const container of containers) {
      if (container.kind === "quote") {
        const indent = cursor.indent();
        if (indent > 3 || line[cursor.index + indent] !== ">") break;
        cursor.skipTo(cursor.column + indent);
        cursor.advance(1);
        if (isSpace(line.charCodeAt(cursor.index))) cursor.skipTo(cursor.column + 1);
      } else {
        if (cursor.column + cursor.indent() < container.contentColumn) break;
        cursor.skipTo(container.contentColumn);
      }
      matched++;
    }
    containers.length = matched;

    const ruleHere = isThematicBreak(line, cursor.index);
    for (;;) {
      const indent = cursor.indent();
      if (indent > 3) break; // indented code: nothing inside opens a container
      const at = cursor.index + indent;
      if (line[at] === ">") {
        cursor.skipTo(cursor.column + indent);
        cursor.advance(1);
        if (isSpace(line.charCodeAt(cursor.index))) cursor.skipTo(cursor.column + 1);
        containers.push({ kind: "quote" });
      } else {
        const marker = ruleHere ? 0 : listMarkerLength(line, at);
        if (marker === 0) break;
        cursor.skipTo(cursor.column + indent);
        cursor.advance(marker);
        const markerEnd = cursor.column;
        const gap = cursor.indent();
        const contentColumn = gap === 0 || gap > 4 || cursor.index + gap >= line.length ? markerEnd + 1 : markerEnd + gap;
        cursor.skipTo(contentColumn);
        containers.push({ kind: "item", contentColumn });
      }
      if (containers.length > limit) return true;
    }

    const fenceOpened = fenceAt(line, cursor.index + Math.min(cursor.indent(), 3));
    if (fenceOpened !== undefined && cursor.indent() <= 3) {
      fence = fenceOpened;
      brackets = 0;
      continue;
    }

    for (let index = cursor.index; index < line.length; index++) {
      const char = line[index];
      if (char === "\\") index++;
      else if (char === "[") {
        if (++brackets > limit) return true;
      } else if (char === "]" && brackets > 0) brackets--;
    }
  }
  return false;
}
