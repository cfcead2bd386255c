// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { PlainPieces } from "./plain-pieces";

afterEach(cleanup);

describe("PlainPieces", () => {
  it.each([
    ["short text", "Hello\n\nthere", 0],
    ["lines of a long paste", Array.from({ length: 40_000 }, (_, i) => `line ${i} of a pasted log`).join("\n"), 10],
    ["one enormous line", "word ".repeat(400_000), 10],
    ["paragraphs", Array.from({ length: 15_000 }, (_, i) => `Paragraph ${i} of the text.\n`).join("\n"), 10],
  ])("%s keeps every character, in order, in blocks of its own when long", (_name, text, atLeast) => {
    const { container } = render(<div>{<PlainPieces text={text} />}</div>);
    const pieces = container.querySelectorAll(".plain-piece");
    if (atLeast === 0) expect(pieces).toHaveLength(0);
    else expect(pieces.length).toBeGreaterThanOrEqual(atLeast);
    expect(container.textContent).toBe(text);
  });
});
