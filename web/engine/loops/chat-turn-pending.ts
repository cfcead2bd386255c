// Pieces a chat turn uses whose own modules are still being written. Each stand-in is the smallest thing
// that keeps a turn honest until then, and is replaced by an import when its module lands.

import type { Attachment } from "../controller/controller-types";

/**
 * Until prompt packing lands: the text of text attachments follows the message, each under its name, so a
 * model still sees what was attached. Images travel as image parts and are not repeated here.
 */
export function packAttachmentsAwaitingPacking(text: string, attachments: readonly Attachment[] | undefined): string {
  const texts = (attachments ?? []).filter((a) => a.kind === "text" && typeof a.text === "string");
  if (texts.length === 0) return text;
  return [text, ...texts.map((a) => `Attached file “${a.name}”:\n${a.text}`)].join("\n\n");
}
