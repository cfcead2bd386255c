// Office documents to plain text with our own ZIP reader; any failure is simply "no text".

import { docxText } from "./docx-text";
import type { OfficeKind } from "./file-kinds";
import { pptxText } from "./pptx-text";
import { xlsxText } from "./xlsx-text";
import { ZipArchive } from "./zip-reader";

const READERS: Record<OfficeKind, (archive: ZipArchive) => Promise<string>> = {
  docx: docxText,
  pptx: pptxText,
  xlsx: xlsxText,
};

export async function extractOfficeText(kind: OfficeKind, bytes: Uint8Array): Promise<string | null> {
  try {
    const text = await READERS[kind](new ZipArchive(bytes));
    return text === "" ? null : text;
  } catch {
    return null;
  }
}
