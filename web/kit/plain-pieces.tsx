import { memo, useMemo } from "react";
import { replyPieces } from "./reply-pieces";

/**
 * How long a block of plain text is. Many small blocks cost the web view more than a few large ones: a 5 MB
 * message in blocks of 2 KB (2,500 of them) held the page for 610–690 ms when it was sent, in blocks of
 * 16 KB for 350–470 ms. Unlike a reply's pieces, a block costs nothing to draw but its text's layout.
 */
const PLAIN_PIECE_CHARS = 16 * 1024;

/** Text shorter than this is one text node, as before. */
const LONG_TEXT_CHARS = 32 * 1024;

/**
 * Plain text of any length without laying all of it out at once. The web view lays out a text node whole,
 * so a pasted message of megabytes held the page for seconds when it was sent and again whenever its chat
 * was opened. Long text is cut into blocks (where lines start, or at a space inside one enormous line) that
 * the browser lays out and paints only near the screen (see .plain-piece); their text is all in the page.
 */
export const PlainPieces = memo(function PlainPieces({ text }: { text: string }) {
  const pieces = useMemo(() => (text.length > LONG_TEXT_CHARS ? replyPieces(text, PLAIN_PIECE_CHARS) : null), [text]);
  if (pieces === null) return text;
  return pieces.map((piece, index) => (
    <div key={index} className="plain-piece" style={{ containIntrinsicSize: `auto ${Math.ceil(piece.text.length / 90 + 1) * 1.5}em` }}>
      {piece.text}
    </div>
  ));
});
