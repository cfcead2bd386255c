// Turning a streamed reply into what a voice says: whole sentences cut off as soon as they are complete,
// and each cleaned of the Markdown a listener should not hear. Both scan their text once, left to right,
// so a long reply (or a hostile one) costs time in proportion to its length.

const SENTENCE_MARKS = new Set([".", "!", "?", "\u2026"]);
const CLOSERS = new Set(['"', "'", ")", "]"]);
/** Shorter pieces wait to be joined with what follows, so a voice does not clip "Sure." on its own. */
const MIN_SENTENCE_LENGTH = 12;

const isWhitespace = (char: string) => /\s/.test(char);
const isLineBreak = (char: string) => char === "\n" || char === "\r";

export interface SpeakableSplit {
  sentences: string[];
  rest: string;
}

/**
 * Cuts complete sentences off the front of `text`. A boundary is sentence marks, closing quotes or
 * brackets, then whitespace; or line breaks. When `final`, what is left becomes the last sentence.
 */
export function splitSpeakableSentences(text: string, final = false): SpeakableSplit {
  const sentences: string[] = [];
  let start = 0;
  // The trimmed candidate's ends, kept as the scan goes so no piece is trimmed twice.
  let firstSolid = -1;
  let lastSolid = -1;
  let i = 0;
  const cut = (end: number) => {
    if (firstSolid === -1 || lastSolid + 1 - firstSolid < MIN_SENTENCE_LENGTH) return;
    sentences.push(text.slice(firstSolid, lastSolid + 1));
    start = end;
    firstSolid = -1;
    lastSolid = -1;
  };
  while (i < text.length) {
    const char = text[i];
    if (SENTENCE_MARKS.has(char)) {
      let j = i;
      while (j < text.length && SENTENCE_MARKS.has(text[j])) j++;
      while (j < text.length && CLOSERS.has(text[j])) j++;
      if (firstSolid === -1) firstSolid = i;
      lastSolid = j - 1;
      i = j;
      if (j < text.length && isWhitespace(text[j])) {
        while (i < text.length && isWhitespace(text[i])) i++;
        cut(i);
      }
    } else if (isLineBreak(char)) {
      while (i < text.length && isLineBreak(text[i])) i++;
      cut(i);
    } else {
      if (!isWhitespace(char)) {
        if (firstSolid === -1) firstSolid = i;
        lastSolid = i;
      }
      i++;
    }
  }
  let rest = text.slice(start);
  if (final) {
    const last = rest.trim();
    if (last !== "") sentences.push(last);
    rest = "";
  }
  return { sentences, rest };
}

/** Finds, for rising start positions, the next index whose character passes `test` (or the text's length). */
function nextFinder(text: string, test: (char: string) => boolean): (from: number) => number {
  let found = -1;
  return (from) => {
    if (found >= from) return found;
    let j = Math.max(from, found + 1);
    while (j < text.length && !test(text[j])) j++;
    found = j;
    return j;
  };
}

/** "[text](address)" and "![text](address)" become their text; anything else stays. */
function linksToText(text: string): string {
  const nextOpen = nextFinder(text, (c) => c === "[");
  const nextClose = nextFinder(text, (c) => c === "]");
  const nextParen = nextFinder(text, (c) => c === ")");
  const nextSpace = nextFinder(text, isWhitespace);
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (text[i] === "[") {
      const close = nextClose(i + 1);
      if (close < text.length && nextOpen(i + 1) > close && text[close + 1] === "(") {
        const paren = nextParen(close + 2);
        if (paren < text.length && nextSpace(close + 2) > paren) {
          if (out.endsWith("!") && text[i - 1] === "!") out = out.slice(0, -1);
          out += text.slice(i + 1, close);
          i = paren + 1;
          continue;
        }
      }
    }
    out += text[i];
    i++;
  }
  return out;
}

const SILENT_MARKS = new Set(["*", "_", "`", "#", ">"]);

function startsAddress(text: string, at: number): boolean {
  const head = text.slice(at, at + 8).toLowerCase();
  return head.startsWith("http://") || head.startsWith("https://");
}

/** The text a voice should say: link texts without their addresses, no bare addresses, no Markdown marks. */
export function toSpeakableText(text: string): string {
  const linked = linksToText(text);
  let out = "";
  let i = 0;
  while (i < linked.length) {
    if (startsAddress(linked, i)) {
      while (i < linked.length && !isWhitespace(linked[i])) i++;
    } else {
      if (!SILENT_MARKS.has(linked[i])) out += linked[i];
      i++;
    }
  }
  return out.trim();
}
