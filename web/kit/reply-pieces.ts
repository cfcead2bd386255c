/**
 * A long reply drawn at once held the page's thread for seconds (a stored reply of 300 KB, one of 5 MB for
 * over a minute), which froze typing and scrolling. The reply view draws such a reply in pieces, one after
 * another between the page's other tasks. Pieces end where Markdown blocks do: after a blank line that is
 * followed by a line starting at the margin, outside fenced code, so no list, quote or code block is cut.
 * A stretch with no such place (one enormous paragraph or line) is cut at a line start or, failing that, at
 * a space inside the line; such a piece is marked as continuing on the same line.
 */

export interface ReplyPiece {
  text: string;
  /** The piece ends inside a line that the next piece goes on with. */
  continues: boolean;
}

/** Replies shorter than this are drawn whole, as before. */
export const PIECE_CHARS = 2 * 1024;
/** How far past a piece's size the look for a block's end goes before it cuts where it can. */
const LOOK_FACTOR = 4;

/** The fence (its run of backticks or tildes) that the line from `start` to `end` opens or closes, if any. */
export const isFenceLine = (text: string, start: number, end: number): string | undefined => {
  let at = start;
  while (at < end && at - start < 3 && text.charCodeAt(at) === 32) at++;
  const char = text[at];
  if (char !== "`" && char !== "~") return undefined;
  let run = at;
  while (run < end && text[run] === char) run++;
  return run - at >= 3 ? text.slice(at, run) : undefined;
};

const isBlankLine = (text: string, start: number, end: number) => {
  for (let at = start; at < end; at++) {
    const code = text.charCodeAt(at);
    if (code !== 32 && code !== 9 && code !== 13) return false;
  }
  return true;
};

/** A line that starts at the margin with something other than whitespace. */
const startsAtMargin = (text: string, start: number, end: number) => {
  if (start >= end) return false;
  const code = text.charCodeAt(start);
  return code !== 32 && code !== 9 && code !== 13;
};

/** Where to cut inside one long line: after the last space before `limit`, never inside a surrogate pair. */
function cutInsideLine(text: string, from: number, limit: number): number {
  const space = text.lastIndexOf(" ", limit);
  if (space > from + (limit - from) / 2) return space + 1;
  const code = text.charCodeAt(limit - 1);
  return code >= 0xd800 && code <= 0xdbff ? limit + 1 : limit;
}

/** The reply in pieces of at least `size` characters where the text allows; one piece when it is short. */
export function replyPieces(text: string, size: number = PIECE_CHARS): ReplyPiece[] {
  const pieces: ReplyPiece[] = [];
  // The searches only move forward: one line end found stays the answer until the search passes it, so a
  // line of megabytes is searched once, not once per piece.
  let found = -2;
  const lineEnd = (from: number) => {
    if (found === -1 || found >= from) return found;
    found = text.indexOf("\n", from);
    return found;
  };
  let start = 0;
  while (text.length - start > size) {
    const end = nextCut(text, start, size, lineEnd);
    if (end.at >= text.length) break;
    pieces.push({ text: text.slice(start, end.at), continues: end.continues });
    start = end.at;
  }
  pieces.push({ text: text.slice(start), continues: false });
  return pieces;
}

function nextCut(text: string, start: number, size: number, lineEnd: (from: number) => number): { at: number; continues: boolean } {
  const want = start + size;
  const give = start + size * LOOK_FACTOR;
  let fence: string | undefined;
  let afterBlank = false;
  let lineAtMargin = -1; // the first line start at the margin past `want`, outside code
  for (let line = start; line < text.length; ) {
    const newline = lineEnd(line);
    const end = newline === -1 ? text.length : newline;
    if (fence !== undefined) {
      const closing = isFenceLine(text, line, end);
      if (closing !== undefined && closing[0] === fence[0] && closing.length >= fence.length) fence = undefined;
      afterBlank = false;
    } else if (isBlankLine(text, line, end)) {
      afterBlank = true;
    } else {
      if (line >= want && startsAtMargin(text, line, end)) {
        if (afterBlank) return { at: line, continues: false };
        if (lineAtMargin < 0) lineAtMargin = line;
      }
      fence = isFenceLine(text, line, end);
      afterBlank = false;
    }
    // Far enough: a code block is never cut, anything else is cut where it can be.
    if (fence === undefined && end >= give) {
      if (lineAtMargin >= 0) return { at: lineAtMargin, continues: false };
      if (line < give) {
        const from = Math.max(line, start);
        return { at: cutInsideLine(text, from, Math.min(end, Math.max(want, from + size))), continues: true };
      }
    }
    if (newline === -1) break;
    line = newline + 1;
  }
  return { at: text.length, continues: false };
}
