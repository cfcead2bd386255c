import { describe, expect, it } from "vitest";
import { replyPieces } from "./reply-pieces";

const SIZE = 200;
const paragraph = (n: number) => `Paragraph ${n} with **bold** and a [link](https://example.org/${n}). `.repeat(3).trim();

/** Where each piece after the first begins in the text. */
function cutsOf(text: string) {
  const pieces = replyPieces(text, SIZE);
  expect(pieces.map((piece) => piece.text).join("")).toBe(text);
  const cuts: number[] = [];
  let at = 0;
  for (const piece of pieces.slice(0, -1)) cuts.push((at += piece.text.length));
  return { pieces, cuts };
}

describe("reply pieces", () => {
  it("keeps a short reply whole", () => {
    expect(replyPieces("# Title\n\nshort", SIZE)).toEqual([{ text: "# Title\n\nshort", continues: false }]);
  });

  it.each([
    ["paragraphs", Array.from({ length: 40 }, (_, n) => paragraph(n)).join("\n\n")],
    [
      "loose lists whose items go on indented after blank lines",
      Array.from({ length: 30 }, (_, n) => `- item ${n}\n\n  ${paragraph(n)}\n\n      indented code ${n}`).join("\n\n"),
    ],
    [
      "fenced code holding blank lines and lines at the margin",
      Array.from({ length: 10 }, (_, n) => `${paragraph(n)}\n\n\`\`\`\n${"code at the margin\n\nmore code\n".repeat(20)}\`\`\``).join("\n\n"),
    ],
    ["quotes", Array.from({ length: 30 }, (_, n) => `> ${paragraph(n)}\n>\n> more`).join("\n\n")],
  ])("cuts %s only after a blank line, before a line at the margin, outside code", (_, text) => {
    const { pieces, cuts } = cutsOf(text);
    expect(pieces.length).toBeGreaterThan(3);
    for (const cut of cuts) {
      expect(text.slice(cut - 2, cut)).toBe("\n\n");
      expect(text[cut]).toMatch(/\S/);
      // Outside code: an even number of fences before the cut.
      expect((text.slice(0, cut).match(/^```/gm) ?? []).length % 2).toBe(0);
    }
    expect(pieces.every((piece) => !piece.continues)).toBe(true);
    expect(pieces.slice(0, -1).every((piece) => piece.text.length >= SIZE)).toBe(true);
  });

  it("cuts one enormous line at spaces, each piece marked as going on, none far past the size", () => {
    const text = `# Heading\n\n${"word ".repeat(5000)}\n\nAfter.`;
    const { pieces, cuts } = cutsOf(text);
    expect(pieces.filter((piece) => piece.continues).length).toBeGreaterThan(20);
    pieces.forEach((piece, index) => {
      const cut = cuts[index];
      if (cut === undefined) return;
      expect(piece.continues ? text[cut - 1] : text.slice(cut - 2, cut)).toBe(piece.continues ? " " : "\n\n");
    });
    expect(Math.max(...pieces.map((piece) => piece.text.length))).toBeLessThanOrEqual(SIZE * 5);
  });

  it("never leaves half of a surrogate pair at the end of a piece of a line without spaces", () => {
    const line = "😀".repeat(3000);
    const { pieces } = cutsOf(line);
    expect(pieces.length).toBeGreaterThan(10);
    for (const piece of pieces) expect(piece.text).not.toMatch(/[\uD800-\uDBFF]$|^[\uDC00-\uDFFF]/);
  });

  it("cuts a long stretch without blank lines at a line that starts at the margin", () => {
    const text = Array.from({ length: 400 }, (_, n) => `line ${n} of one long paragraph`).join("\n");
    const { pieces, cuts } = cutsOf(text);
    expect(pieces.length).toBeGreaterThan(3);
    for (const cut of cuts) expect(text[cut - 1]).toBe("\n");
  });
});
