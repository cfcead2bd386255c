// Document text built as it is read and cut at the attachment budget, after which reading stops. The text
// comes out as the whole text would after trimming it (and, for Word, after folding runs of blank lines)
// and cutting it at the budget; a cut text ends with the packing marker, so a message packs exactly as it
// would have from the whole text.

import { cutUnits } from "@/records/text-cut";
import { MAX_ATTACHMENT_TEXT_CHARS, TRUNCATION_MARKER } from "./limits";

const NON_SPACE = /\S/g;
const SPACE = /\s/g;

export class CappedText {
  private out = "";
  /** White space seen since the last visible character: kept only once more text follows it. */
  private pending = "";
  private started = false;
  private over = false;

  constructor(
    private readonly limit = MAX_ATTACHMENT_TEXT_CHARS,
    /** Runs of three or more line breaks become two. */
    private readonly foldBlankLines = false,
  ) {}

  /** True once the text has passed the budget: nothing pushed after that changes it. */
  get full(): boolean {
    return this.over;
  }

  push(piece: string): void {
    let at = 0;
    while (at < piece.length && !this.over) {
      NON_SPACE.lastIndex = at;
      const visible = NON_SPACE.exec(piece);
      const start = visible ? visible.index : piece.length;
      if (start > at) this.addSpace(piece.slice(at, start));
      if (!visible) return;
      SPACE.lastIndex = start;
      const space = SPACE.exec(piece);
      const end = space ? space.index : piece.length;
      this.addVisible(piece, start, end);
      at = end;
    }
  }

  text(): string {
    return this.over ? cutUnits(this.out, this.limit) + TRUNCATION_MARKER : this.out;
  }

  private addVisible(piece: string, start: number, end: number): void {
    if (this.started) this.out += this.pending;
    this.pending = "";
    this.started = true;
    // One character past the budget is enough to know the text is longer than it.
    const room = this.limit + 1 - this.out.length;
    if (room > 0) this.out += piece.slice(start, Math.min(end, start + room));
    if (this.out.length > this.limit) this.over = true;
  }

  private addSpace(space: string): void {
    if (!this.started) return;
    const room = this.limit + 1 - this.pending.length;
    if (room <= 0) return;
    if (!this.foldBlankLines) {
      this.pending += space.slice(0, room);
      return;
    }
    let folded = space.replace(/\n{3,}/g, "\n\n");
    // A run of line breaks may go on from the white space already waiting.
    let waiting = 0;
    while (waiting < 2 && this.pending[this.pending.length - 1 - waiting] === "\n") waiting++;
    let leading = 0;
    while (leading < folded.length && folded[leading] === "\n") leading++;
    const drop = Math.max(0, Math.min(leading, waiting + leading - 2));
    folded = folded.slice(drop);
    this.pending += folded.slice(0, room);
  }
}
