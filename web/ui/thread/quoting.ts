// The format of a reply to a selected passage: the model reads the passage as a Markdown block quote above
// what the user typed, and the interface keeps the passage apart so it can show and restore it. Every
// function here runs in one pass over the text, since the passage is model-written and may be long.

import type { Quote } from "@/records/controller-types";
import { cutUnits } from "@/records/text-cut";

export const QUOTE_MAX_CHARS = 2000;

const isSpace = (char: string) => /\s/.test(char);

/**
 * Every whitespace run that ends in a line break becomes one line break (trailing spaces and blank lines
 * go), then the text is trimmed and cut to the quote's length with "…".
 */
export function quoteText(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (!isSpace(text[i])) {
      out += text[i];
      i += 1;
      continue;
    }
    let end = i;
    let lastBreak = -1;
    while (end < text.length && isSpace(text[end])) {
      if (text[end] === "\n") lastBreak = end;
      end += 1;
    }
    out += lastBreak < 0 ? text.slice(i, end) : `\n${text.slice(lastBreak + 1, end)}`;
    i = end;
  }
  const trimmed = out.trim();
  return trimmed.length > QUOTE_MAX_CHARS ? `${cutUnits(trimmed, QUOTE_MAX_CHARS - 1)}…` : trimmed;
}

/** The quote as block-quote lines, followed by the user's reply to it when there is one. */
export function quoteBlock(quote: Quote): string {
  const lines = quoteText(quote.text)
    .split("\n")
    .map((line) => `> ${line}`)
    .join("\n");
  const reply = quote.reply?.trim() ?? "";
  return reply === "" ? lines : `${lines}\n\n${reply}`;
}

/** The text of a message that answers a quote. */
export function quotedMessageText(quote: Quote, typed: string): string {
  const text = typed.trim();
  const block = quoteBlock(quote);
  return text === "" ? block : `${block}\n\n${text}`;
}

/** What the user typed after the quote, or the whole text when it does not start with the quote. */
export function stripQuotePrefix(quote: Quote, messageText: string): string {
  const block = quoteBlock(quote);
  return messageText.startsWith(block) ? messageText.slice(block.length).trim() : messageText;
}
