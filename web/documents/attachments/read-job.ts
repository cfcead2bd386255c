// The reading work of one picked file, the same in the reader's worker and (when no worker can start) on the
// page's thread: Office documents to text, and text files decoded, CSV cut at the attachment budget as it
// is read.

import { cutUnits } from "@/records/text-cut";
import { dataUrlBytes, dataUrlPayload, decodeDataUrlText, isBase64DataUrl } from "./data-url";
import type { OfficeKind } from "./file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS, TRUNCATION_MARKER } from "./limits";
import { readOfficeText, type OfficeText } from "./office-text";
import { NEVER_PAUSE, type Pacer } from "./pace";

export type ReadJob =
  | { type: "office"; kind: OfficeKind; dataUrl: string }
  /** `cut`: keep no more than the budget (CSV); otherwise the whole text. */
  | { type: "text"; dataUrl: string; cut: boolean };

export type ReadResult = OfficeText;

/**
 * Decodes no more of the file than the budget can hold. No UTF-16 unit takes more than three bytes, and a
 * character split at the end (up to three bytes) waits, so (limit + 2) × 3 bytes give more than the budget.
 */
function cutText(dataUrl: string, limit: number): string {
  if (!isBase64DataUrl(dataUrl)) {
    const whole = decodeURIComponent(dataUrlPayload(dataUrl));
    return whole.length > limit ? cutUnits(whole, limit) + TRUNCATION_MARKER : whole;
  }
  const wanted = (limit + 2) * 3;
  const bytes = dataUrlBytes(dataUrl, wanted);
  // The last bytes may end inside a character; streaming leaves them out instead of making them U+FFFD.
  const text = new TextDecoder("utf-8").decode(bytes, { stream: bytes.length >= wanted });
  return text.length > limit ? cutUnits(text, limit) + TRUNCATION_MARKER : text;
}

export async function runReadJob(job: ReadJob, pacer: Pacer = NEVER_PAUSE): Promise<ReadResult> {
  if (job.type === "office") return readOfficeText(job.kind, dataUrlBytes(job.dataUrl), { pacer });
  const text = job.cut ? cutText(job.dataUrl, MAX_ATTACHMENT_TEXT_CHARS) : decodeDataUrlText(job.dataUrl);
  return { text, tooLarge: [], totalReached: false };
}
