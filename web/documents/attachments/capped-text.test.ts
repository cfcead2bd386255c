import { describe, expect, it } from "vitest";
import { cutUnits } from "@/records/text-cut";
import { CappedText } from "./capped-text";
import { TRUNCATION_MARKER } from "./limits";

/** What the whole text would give: folded, trimmed, then cut at the limit with the marker. */
function reference(pieces: string[], limit: number, fold: boolean): string {
  let text = pieces.join("");
  if (fold) text = text.replace(/\n{3,}/g, "\n\n");
  text = text.trim();
  return text.length > limit ? cutUnits(text, limit) + TRUNCATION_MARKER : text;
}

function capped(pieces: string[], limit: number, fold: boolean): string {
  const out = new CappedText(limit, fold);
  for (const piece of pieces) out.push(piece);
  return out.text();
}

describe("CappedText", () => {
  it.each<[string, string[], number, boolean, string]>([
    ["trims both ends", ["  \n a", " b \n\n "], 10, false, "a b"],
    ["folds blank lines across pieces", ["a\n", "\n", "\n\n", "b"], 10, true, "a\n\nb"],
    ["keeps blank lines without folding", ["a\n\n\n", "b"], 10, false, "a\n\n\nb"],
    ["a text exactly at the limit is whole", ["abc", " ", "de"], 6, false, "abc de"],
    ["one character more is cut and marked", ["abc", " ", "def"], 6, false, `abc de${TRUNCATION_MARKER}`],
    ["white space at the cut counts", ["abcdef", "   ", "g"], 7, false, `abcdef ${TRUNCATION_MARKER}`],
    ["white space only is nothing", [" \n\t", "\u00a0"], 5, true, ""],
    ["never splits a character", ["ab😀c"], 3, false, `ab${TRUNCATION_MARKER}`],
  ])("%s", (_name, pieces, limit, fold, expected) => {
    expect(capped(pieces, limit, fold)).toBe(expected);
    expect(reference(pieces, limit, fold)).toBe(expected);
  });

  it("matches the whole text cut afterwards, for many mixes of text, spaces and line breaks", () => {
    let seed = 12345;
    const random = (n: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
      return seed % n;
    };
    const alphabet = ["a", "b", " ", "\n", "\n", "\t", "😀", "\u00a0"];
    for (let round = 0; round < 2000; round++) {
      const pieces = Array.from({ length: 1 + random(8) }, () => Array.from({ length: random(7) }, () => alphabet[random(alphabet.length)]).join(""));
      const limit = random(12);
      const fold = random(2) === 0;
      expect(capped(pieces, limit, fold), JSON.stringify({ pieces, limit, fold })).toBe(reference(pieces, limit, fold));
    }
  });

  it("holds no more than the limit however much white space waits", () => {
    const out = new CappedText(10, true);
    out.push("a");
    out.push(" ".repeat(5_000_000));
    out.push("b");
    expect(out.full).toBe(true);
    expect(out.text()).toBe(`a${" ".repeat(9)}${TRUNCATION_MARKER}`);
  });
});
