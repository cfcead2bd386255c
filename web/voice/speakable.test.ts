import { describe, expect, it } from "vitest";
import { splitSpeakableSentences, toSpeakableText } from "./speakable";

/** Feeds deltas the way a call does: split what is pending, keep the rest, split finally at the end. */
function streamed(deltas: string[]): string[][] {
  const spoken: string[][] = [];
  let pending = "";
  for (const delta of deltas) {
    pending += delta;
    const split = splitSpeakableSentences(pending);
    pending = split.rest;
    spoken.push(split.sentences);
  }
  spoken.push(splitSpeakableSentences(pending, true).sentences);
  return spoken;
}

describe("splitSpeakableSentences", () => {
  it("joins a short first sentence to the next and speaks the last only at the final split", () => {
    const deltas = ["Sure", ". ", "It is sunny", " and warm today. ", "Take a hat", " with you"];
    expect(streamed(deltas)).toEqual([
      [],
      [],
      [],
      ["Sure. It is sunny and warm today."],
      [],
      [],
      ["Take a hat with you"],
    ]);
  });

  it.each([
    ["a full stop then a space", "This is a sentence. And more", ["This is a sentence."], "And more"],
    ["a mark at the very end waits for what follows", "This is a sentence.", [], "This is a sentence."],
    ["a line break without a mark", "A line without stop\nnext", ["A line without stop"], "next"],
    ["several line breaks are one boundary", "A line without stop\n\n\nnext", ["A line without stop"], "next"],
    ["a short line stays to be joined", "Short\nthen more words. x", ["Short\nthen more words."], "x"],
    ["an ellipsis and a space", "Well, let me think\u2026 Okay", ["Well, let me think\u2026"], "Okay"],
    ["a closing quote after the mark", 'He said "it is fine." Then', ['He said "it is fine."'], "Then"],
    ["a closing bracket after the mark", "(This is in brackets.) Then", ["(This is in brackets.)"], "Then"],
    ["marks and closers in a run", "Really, is that so?!\"') Yes", ["Really, is that so?!\"')"], "Yes"],
    ["a mark inside a word is no boundary", "Version 1.5 is out now. Ok", ["Version 1.5 is out now."], "Ok"],
    ["two sentences cut apart", "The first sentence! The second one? rest", ["The first sentence!", "The second one?"], "rest"],
    ["a blank text", "   ", [], "   "],
  ])("%s", (_name, text, sentences, rest) => {
    expect(splitSpeakableSentences(text)).toEqual({ sentences, rest });
  });

  it.each([
    ["a rest that is not blank becomes the last sentence", "First sentence is here. tail  ", ["First sentence is here.", "tail"]],
    ["a blank rest is dropped", "First sentence is here.  ", ["First sentence is here."]],
    ["a short text is spoken whole", "Hi.", ["Hi."]],
  ])("final: %s", (_name, text, sentences) => {
    expect(splitSpeakableSentences(text, true)).toEqual({ sentences, rest: "" });
  });

  it("stays fast on a long hostile text", () => {
    const hostile = ". ".repeat(100_000) + "x".repeat(100_000) + "!".repeat(100_000);
    const split = splitSpeakableSentences(hostile);
    expect(split.sentences.length).toBeGreaterThan(10_000);
  });
});

describe("toSpeakableText", () => {
  it.each([
    ["a link is its text", "[the forecast](https://example.com/weather)", "the forecast"],
    ["an image is its text", "Look: ![a cloud](https://example.com/c.png)", "Look: a cloud"],
    ["a bare address is not spoken", "See https://example.com/a?b=c for more", "See  for more"],
    ["a plain http address too", "http://example.com", ""],
    ["the marks go", "**Bold** _it_ `code` # Head > quote", "Bold it code  Head  quote"],
    ["a link text keeps its words but loses its marks", "[**big** news](https://x.y)", "big news"],
    ["brackets that are not a link stay", "a [note] (aside) and [b] (c d)", "a [note] (aside) and [b] (c d)"],
    ["an address with a space inside is no link", "[x](a b)", "[x](a b)"],
    ["surrounding blanks are trimmed", "  hello  ", "hello"],
  ])("%s", (_name, text, spoken) => {
    expect(toSpeakableText(text)).toBe(spoken);
  });

  it("stays fast on a long hostile text", () => {
    const hostile = "[".repeat(50_000) + "](" .repeat(50_000) + "https://".repeat(10_000);
    expect(toSpeakableText(hostile).length).toBeGreaterThan(0);
  });
});
