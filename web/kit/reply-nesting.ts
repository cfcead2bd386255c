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

/** Where a scan stands between lines: the open containers, an open fence and the open link brackets. */
interface ScanState {
  containers: Container[];
  fence: string | undefined;
  brackets: number;
}

const freshState = (): ScanState => ({ containers: [], fence: undefined, brackets: 0 });
// Containers are never changed once made, so a copy of the list is a copy of the state.
const copyState = (state: ScanState): ScanState => ({ ...state, containers: [...state.containers] });

/** Reads one line (without its line end) into `state`; answers true as soon as the nesting exceeds `limit`. */
function scanLine(state: ScanState, line: string, limit: number): boolean {
  const { containers } = state;
  if (state.fence !== undefined) {
    const cursor = new LineCursor(line);
    cursor.skipSpaces();
    while (line[cursor.index] === ">") {
      cursor.advance(1);
      cursor.skipSpaces();
    }
    if (line.startsWith(state.fence, cursor.index)) state.fence = undefined;
    return false;
  }

  if (isBlank(line)) {
    // A blank line ends a paragraph, and with it any link that was still open.
    state.brackets = 0;
    return false;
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
    state.fence = fenceOpened;
    state.brackets = 0;
    return false;
  }

  for (let index = cursor.index; index < line.length; index++) {
    const char = line[index];
    if (char === "\\") index++;
    else if (char === "[") {
      if (++state.brackets > limit) return true;
    } else if (char === "]" && state.brackets > 0) state.brackets--;
  }
  return false;
}

/**
 * Reads the whole lines of `text` from `from` into `state`. Answers true at the first excess, else the index
 * after the last line end read.
 */
function scanWholeLines(state: ScanState, text: string, from: number, limit: number): true | number {
  let lineStart = from;
  for (let lineEnd = text.indexOf("\n", lineStart); lineEnd !== -1; lineEnd = text.indexOf("\n", lineStart)) {
    if (scanLine(state, text.slice(lineStart, lineEnd), limit)) return true;
    lineStart = lineEnd + 1;
  }
  return lineStart;
}

/**
 * Whether a reply nests block quotes, list items or open link brackets deeper than `limit`. One pass over the
 * text that stops at the first excess, so a hostile reply costs no more than its length; fenced code is not
 * read for nesting. It follows the Markdown container rules closely enough for a bound, not for rendering.
 */
export function nestsDeeperThan(text: string, limit: number = REPLY_NESTING_LIMIT): boolean {
  const state = freshState();
  const rest = scanWholeLines(state, text, 0, limit);
  return rest === true || scanLine(state, text.slice(rest), limit);
}

/**
 * `nestsDeeperThan` for a reply that grows: each call with a text that extends the one before reads only the
 * lines added since (the unfinished last line again), so a streamed reply costs its length in all, not its
 * length at every piece. Any other text is read from the start. Answers what `nestsDeeperThan` would.
 */
export function growingNestingCheck(limit: number = REPLY_NESTING_LIMIT): (text: string) => boolean {
  let read = "";
  let state = freshState();
  let deep = false;
  return (text) => {
    if (!text.startsWith(read)) {
      read = "";
      state = freshState();
      deep = false;
    }
    if (deep) return true;
    const rest = scanWholeLines(state, text, read.length, limit);
    if (rest === true) {
      deep = true;
      read = text;
      return true;
    }
    read = text.slice(0, rest);
    // The unfinished last line may still change: it is read on a copy.
    return scanLine(copyState(state), text.slice(rest), limit);
  };
}
