// Picked files to attachments: photos into the blob store, PDFs, text and Office documents into text.
// One file's failure never stops the others; its name goes on the skipped list.

import type { Attachment } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import { cutUnits } from "@/records/text-cut";
import { dataUrlByteSize, dataUrlBytes, decodeDataUrlText, isBase64DataUrl, isDataUrl } from "./data-url";
import { extensionOf, isSupportedImageType, isTextLike, officeKind } from "./file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS } from "./limits";
import { extractOfficeText } from "./office-text";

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

async function readOne(
  file: PickedFile,
  name: string,
  putBlob: BlobStoreFn,
  prepareImage: PrepareImageFn | undefined,
  readPdf: PdfReaderFn | undefined,
): Promise<Attachment | null> {
  const id = makeId("att");
  const mediaType = file.mediaType;
  if (isSupportedImageType(mediaType)) {
    let url = file.url;
    let type = mediaType;
    if (prepareImage) {
      const prepared = await prepareImage(url, type).catch(() => null);
      if (prepared) ({ url, mediaType: type } = prepared);
    }
    return { id, kind: "image", name, mediaType: type, bytes: dataUrlByteSize(url), blobId: await putBlob(url) };
  }
  const bytes = dataUrlByteSize(file.url);
  if (mediaType === "application/pdf" || extensionOf(name) === "pdf") {
    if (!readPdf || !isDataUrl(file.url)) return null;
    const text = await readPdf(file.url);
    if (!text || text.trim() === "") return null;
    return { id, kind: "text", name, mediaType: "application/pdf", bytes, text: cutUnits(text, MAX_ATTACHMENT_TEXT_CHARS) };
  }
  if (isTextLike(name, mediaType)) {
    if (!isDataUrl(file.url)) return null;
    return { id, kind: "text", name, mediaType: mediaType || "text/plain", bytes, text: decodeDataUrlText(file.url) };
  }
  const kind = officeKind(name);
  if (kind && isBase64DataUrl(file.url)) {
    const text = await extractOfficeText(kind, dataUrlBytes(file.url));
    if (!text) return null;
    return { id, kind: "text", name, mediaType: mediaType || "application/octet-stream", bytes, text };
  }
  return null;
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
      const attachment = await readOne(file, name, putBlob, prepareImage, readPdf);
      if (attachment) attachments.push(attachment);
      else skipped.push(name);
    } catch {
      skipped.push(name);
    }
  }
  return { attachments, skipped };
}
