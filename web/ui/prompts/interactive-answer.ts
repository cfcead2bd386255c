// Whether a message is one of the interactive prompts with its placeholders filled in any way. Matched
// piece by piece in one forward pass: a lazy-gap regular expression backtracks polynomially on long
// messages, and this runs on every send and every render of the thread.

import { INTERACTIVE_CATEGORIES, PROMPT_LIBRARY } from "./prompt-library";

const BRACKETED = /\[[^\]]+\]/;

let patterns: string[][] | null = null;

/** Each interactive prompt's literal pieces, in order, around its bracketed parts. */
export function interactivePieces(): string[][] {
  patterns ??= PROMPT_LIBRARY.filter((c) => INTERACTIVE_CATEGORIES.includes(c.id)).flatMap((c) =>
    c.prompts.map((p) => p.text.split(BRACKETED)),
  );
  return patterns;
}

function leadingSpace(text: string): number {
  return text.length - text.trimStart().length;
}

function trailingSpace(text: string): number {
  return text.length - text.trimEnd().length;
}

/**
 * The message is white space, the first piece, any text, each middle piece, any text, the last piece and
 * white space. Placing each middle piece at its earliest place leaves the most room for the rest, so the
 * first place that fits is the only one worth trying.
 */
export function matchesPieces(message: string, pieces: readonly string[]): boolean {
  const contentStart = leadingSpace(message);
  const contentEnd = message.trimEnd().length;
  const head = pieces[0];
  let at = 0;
  if (head !== "") {
    const start = contentStart - leadingSpace(head);
    if (start < 0 || !message.startsWith(head, start)) return false;
    at = start + head.length;
  }
  if (pieces.length === 1) return at >= contentEnd;
  for (const piece of pieces.slice(1, -1)) {
    const found = message.indexOf(piece, at);
    if (found < 0) return false;
    at = found + piece.length;
  }
  const tail = pieces[pieces.length - 1];
  if (tail === "") return true;
  const end = contentEnd + trailingSpace(tail);
  const tailStart = end - tail.length;
  return end <= message.length && tailStart >= at && message.startsWith(tail, tailStart);
}

export function asksForInteractiveAnswer(message: string): boolean {
  return interactivePieces().some((pieces) => matchesPieces(message, pieces));
}
