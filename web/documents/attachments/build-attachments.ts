// Picked files to attachments: photos into the blob store, PDFs, text and Office documents into text.
// One file's failure never stops the others; its name goes on the skipped list, and so does a document
// whose text came out thinner because a part of it was too large to read, with what was left out.

import type { Attachment } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import { cutUnits } from "@/records/text-cut";
import { dataUrlByteSize, isBase64DataUrl, isDataUrl } from "./data-url";
import { extensionOf, isSupportedImageType, isTextLike, officeKind } from "./file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS, MAX_ZIP_PART_BYTES, MAX_ZIP_TOTAL_BYTES } from "./limits";
import type { ReadResult } from "./read-job";
import { readAttachment } from "./reader-client";

export interface PickedFile {
  filename?: string;
  mediaType: string;
  url: string;
}

export type BlobStoreFn = (dataUrl: string) => Promise<string>;
export type PrepareImageFn = (url: string, mediaType: string) => Promise<{ url: string; mediaType: string } | null | undefined>;
export type PdfReaderFn = (dataUrl: string) => Promise<string | null | undefined>;

export interface BuiltAttachments {
  attachments: Attachment[];
  skipped: string[];
}

const megabytes = (bytes: number) => `${Math.round(bytes / 1_000_000)} MB`;

/** The skipped-list entry of a document read only in part, or null when nothing was left out. */
export function leftOutEntry(name: string, result: Pick<ReadResult, "tooLarge" | "totalReached">): string | null {
  const reasons: string[] = [];
  const [first, ...others] = result.tooLarge;
  if (first !== undefined) {
    const more = others.length === 0 ? " is" : ` and ${others.length} other part${others.length === 1 ? "" : "s"} are`;
    reasons.push(`${first}${more} over ${megabytes(MAX_ZIP_PART_BYTES)}`);
  }
  if (result.totalReached) reasons.push(`stopped after ${megabytes(MAX_ZIP_TOTAL_BYTES)} unpacked`);
  return reasons.length === 0 ? null : `${name} (${reasons.join("; ")})`;
}

function isCsv(name: string, mediaType: string): boolean {
  return extensionOf(name) === "csv" || mediaType === "text/csv";
}

/** What one picked file gave: an attachment, a skipped-list entry, or both for a document read in part. */
interface Outcome {
  attachment?: Attachment;
  skipped?: string;
}

async function readOne(
  file: PickedFile,
  name: string,
  putBlob: BlobStoreFn,
  prepareImage: PrepareImageFn | undefined,
  readPdf: PdfReaderFn | undefined,
): Promise<Outcome> {
  const id = makeId("att");
  const mediaType = file.mediaType;
  const unreadable = { skipped: name };
  if (isSupportedImageType(mediaType)) {
    let url = file.url;
    let type = mediaType;
    if (prepareImage) {
      const prepared = await prepareImage(url, type).catch(() => null);
      if (prepared) ({ url, mediaType: type } = prepared);
    }
    return { attachment: { id, kind: "image", name, mediaType: type, bytes: dataUrlByteSize(url), blobId: await putBlob(url) } };
  }
  const bytes = dataUrlByteSize(file.url);
  if (mediaType === "application/pdf" || extensionOf(name) === "pdf") {
    if (!readPdf || !isDataUrl(file.url)) return unreadable;
    const text = await readPdf(file.url);
    if (!text || text.trim() === "") return unreadable;
    return { attachment: { id, kind: "text", name, mediaType: "application/pdf", bytes, text: cutUnits(text, MAX_ATTACHMENT_TEXT_CHARS) } };
  }
  if (isTextLike(name, mediaType)) {
    if (!isDataUrl(file.url)) return unreadable;
    const { text } = await readAttachment({ type: "text", dataUrl: file.url, cut: isCsv(name, mediaType) });
    return { attachment: { id, kind: "text", name, mediaType: mediaType || "text/plain", bytes, text: text ?? "" } };
  }
  const kind = officeKind(name);
  if (kind && isBase64DataUrl(file.url)) {
    const result = await readAttachment({ type: "office", kind, dataUrl: file.url });
    const skipped = leftOutEntry(name, result) ?? undefined;
    if (!result.text) return { skipped: skipped ?? name };
    return { attachment: { id, kind: "text", name, mediaType: mediaType || "application/octet-stream", bytes, text: result.text }, skipped };
  }
  return unreadable;
}

export async function buildAttachments(
  files: readonly PickedFile[],
  putBlob: BlobStoreFn,
  prepareImage?: PrepareImageFn,
  readPdf?: PdfReaderFn,
): Promise<BuiltAttachments> {
  const attachments: Attachment[] = [];
  const skipped: string[] = [];
  for (const file of files) {
    const name = file.filename || "file";
    try {
      const outcome = await readOne(file, name, putBlob, prepareImage, readPdf);
      if (outcome.attachment) attachments.push(outcome.attachment);
      if (outcome.skipped !== undefined) skipped.push(outcome.skipped);
    } catch {
      skipped.push(name);
    }
  }
  return { attachments, skipped };
}
