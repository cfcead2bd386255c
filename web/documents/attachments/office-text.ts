// Office documents to plain text with our own ZIP reader. The text is cut at the attachment budget as it is
// read; parts left unread for their size are named in the result, so a thinner text is never silent. Any
// other failure is simply "no text".

import { CappedText } from "./capped-text";
import { docxText } from "./docx-text";
import type { OfficeKind } from "./file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS } from "./limits";
import { NEVER_PAUSE, type Pacer } from "./pace";
import { pptxText } from "./pptx-text";
import { xlsxText } from "./xlsx-text";
import { ZIP_LIMITS, ZipArchive, type ZipLimits } from "./zip-reader";

export interface OfficeText {
  /** The text, or null when there is none. */
  text: string | null;
  /** Parts the document needed that are larger than one part may be. */
  tooLarge: string[];
  /** True when reading stopped because the parts read had reached the archive's total. */
  totalReached: boolean;
}

export interface OfficeReadOptions {
  /** Characters kept; the budget unless a caller wants the whole text. */
  limit?: number;
  zipLimits?: ZipLimits;
  pacer?: Pacer;
}

export async function readOfficeText(kind: OfficeKind, bytes: Uint8Array, options: OfficeReadOptions = {}): Promise<OfficeText> {
  const { limit = MAX_ATTACHMENT_TEXT_CHARS, zipLimits = ZIP_LIMITS, pacer = NEVER_PAUSE } = options;
  let archive: ZipArchive;
  try {
    archive = new ZipArchive(bytes, zipLimits);
  } catch {
    return { text: null, tooLarge: [], totalReached: false };
  }
  const out = new CappedText(limit, kind === "docx");
  let failed = false;
  try {
    if (kind === "docx") await docxText(archive, out, pacer);
    else if (kind === "pptx") await pptxText(archive, out, pacer);
    else await xlsxText(archive, out, pacer, limit + 1);
  } catch {
    failed = true;
  }
  const text = failed ? "" : out.text();
  return { text: text === "" ? null : text, tooLarge: archive.tooLarge, totalReached: archive.totalReached };
}

export async function extractOfficeText(kind: OfficeKind, bytes: Uint8Array): Promise<string | null> {
  return (await readOfficeText(kind, bytes)).text;
}
