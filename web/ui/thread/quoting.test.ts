import { describe, expect, it } from "vitest";
import { QUOTE_MAX_CHARS, quoteBlock, quotedMessageText, quoteText, stripQuotePrefix } from "./quoting";

describe("quoteText", () => {
  it.each([
    ["trailing spaces and blank lines between paragraphs", "First para.   \n\n  \nSecond para.", "First para.\nSecond para."],
    ["indentation after a line break stays", "a\n  b", "a\n  b"],
    ["spaces inside a line stay", "a  b\tc", "a  b\tc"],
    ["outer whitespace is trimmed", "  \n quoted \n\n", "quoted"],
    ["Windows line ends", "a \r\n\r\nb", "a\nb"],
  ])("%s", (_name, input, expected) => {
    expect(quoteText(input)).toBe(expected);
  });

  it("cuts a 3000-character passage to 1999 characters and an ellipsis", () => {
    const quoted = quoteText("x".repeat(3000));
    expect(quoted).toBe(`${"x".repeat(QUOTE_MAX_CHARS - 1)}…`);
    expect(quoted).toHaveLength(2000);
  });

  it("keeps a passage of exactly 2000 characters whole", () => {
    expect(quoteText("y".repeat(2000))).toBe("y".repeat(2000));
  });

  it("never leaves half of a character at the cut", () => {
    const quoted = quoteText(`${"a".repeat(1998)}😀tail${"b".repeat(10)}`);
    expect(quoted).toBe(`${"a".repeat(1998)}…`);
  });

  it("stays fast on a long whitespace run without a line break", () => {
    const hostile = `a${" ".repeat(200_000)}b${" \n".repeat(100_000)}c`;
    const started = performance.now();
    const quoted = quoteText(hostile);
    // A quadratic scan of this input takes minutes; a generous bound only catches that.
    expect(performance.now() - started).toBeLessThan(5_000);
    expect(quoted.startsWith(`a${" ".repeat(200_000)}b`.slice(0, 1999))).toBe(true);
  });
});

describe("quote blocks", () => {
  const twoParagraphs = { text: "One.\n\nTwo." };

  it("turns two paragraphs into two consecutive quoted lines", () => {
    expect(quoteBlock(twoParagraphs)).toBe("> One.\n> Two.");
  });

  it("appends the trimmed reply after a blank line, and ignores a blank one", () => {
    expect(quoteBlock({ text: "Passage", reply: "  my reply \n" })).toBe("> Passage\n\nmy reply");
    expect(quoteBlock({ text: "Passage", reply: "   " })).toBe("> Passage");
  });

  it.each([
    ["typed text follows the block", { text: "Passage" }, "  Why?  ", "> Passage\n\nWhy?"],
    ["an empty draft sends the block alone", { text: "Passage" }, "", "> Passage"],
    ["a quote with a reply and a blank draft", { text: "Passage", reply: "Agree" }, " ", "> Passage\n\nAgree"],
  ])("quotedMessageText: %s", (_name, quote, typed, expected) => {
    expect(quotedMessageText(quote, typed)).toBe(expected);
  });

  it.each([
    ["what was typed after the quote", { text: "Passage" }, "> Passage\n\nWhy?", "Why?"],
    ["nothing for a quote with a reply and no typed text", { text: "Passage", reply: "Agree" }, "> Passage\n\nAgree", ""],
    ["the whole text when it does not start with the quote", { text: "Passage" }, "Other text", "Other text"],
  ])("stripQuotePrefix gives %s", (_name, quote, text, expected) => {
    expect(stripQuotePrefix(quote, text)).toBe(expected);
  });

  it("round-trips what was typed through the sent text", () => {
    const quote = { text: "  A long\n\n\npassage  ", reply: "Indeed" };
    expect(stripQuotePrefix(quote, quotedMessageText(quote, "Tell me more"))).toBe("Tell me more");
  });
});
