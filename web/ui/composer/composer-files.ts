// Reading what the composer picked: picked files through the attachment readers, with the page's photo
// preparation and the host's PDF reader; the blob store is whatever the owner passes.

import { buildAttachments, type BlobStoreFn, type BuiltAttachments } from "@/documents/attachments/build-attachments";
import { prepareImageForUpload } from "@/documents/attachments/prepare-image";
import { readPdfText } from "@/documents/attachments/read-pdf-text";
import type { PromptInputFile } from "@/kit/prompt-input";

export function readComposerFiles(files: readonly PromptInputFile[], putBlob: BlobStoreFn): Promise<BuiltAttachments> {
  const picked = files.map((file) => ({ filename: file.filename, mediaType: file.mediaType, url: file.url }));
  return buildAttachments(picked, putBlob, prepareImageForUpload, readPdfText);
}

/** The store of a page that cannot keep pictures: every photo is named as unreadable instead of sent bare. */
export const refusingBlobStore: BlobStoreFn = () => Promise.reject(new Error("pictures cannot be stored here"));
