// The text rules between attachments and the model: packing a message's attached texts into its prompt
// within one budget, and reading files added to a project into capped plain texts.

import type { Attachment } from "@/records/controller-types";
import { cutUnits } from "@/records/text-cut";
import { formatAttachmentSize, isTextLike } from "./attachments/file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS, TRUNCATION_MARKER } from "./attachments/limits";

export const MAX_PROJECT_FILE_BYTES = 200_000;
export const PROJECT_FILE_CUT_MARKER = "(The rest of this file was too long to keep.)";

const FENCE = "```";

export function packAttachmentsIntoPrompt(text: string, attachments: readonly Attachment[] | null | undefined): string {
  const texts = (attachments ?? []).filter((a) => a.kind === "text" && typeof a.text === "string" && a.text !== "");
  if (texts.length === 0) return text;
  let budget = MAX_ATTACHMENT_TEXT_CHARS;
  const blocks = texts.map((attachment) => {
    if (budget <= 0) return `[${attachment.name} left out: attachments too long]`;
    const whole = attachment.text!;
    // A cut always overdraws the budget by its marker, so every later attachment is named as left out.
    const content = whole.length <= budget ? whole : cutUnits(whole, budget) + TRUNCATION_MARKER;
    budget -= content.length;
    return `Attached: ${attachment.name}\n${FENCE}\n${content}\n${FENCE}`;
  });
  return `${text}\n\n${blocks.join("\n\n")}`;
}

export function cutProjectFileText(text: string, cap = MAX_PROJECT_FILE_BYTES): { text: string; cut: boolean } {
  const bytes = new TextEncoder().encode(text);
  if (bytes.length <= cap) return { text, cut: false };
  const head = new TextDecoder("utf-8").decode(bytes.subarray(0, cap - 200));
  const kept = head.replace(/\uFFFD+$/, "").trimEnd();
  return { text: `${kept}\n${PROJECT_FILE_CUT_MARKER}`, cut: true };
}

export function projectFileMediaType(name: string, type: string): string {
  if (type !== "" && type !== "application/octet-stream") return type;
  const dot = name.lastIndexOf(".");
  const extension = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  if (extension === "md" || extension === "markdown") return "text/markdown";
  if (extension === "csv") return "text/csv";
  if (extension === "json") return "application/json";
  return "text/plain";
}

export const formatProjectFileSize = formatAttachmentSize;

export interface ProjectFilePick {
  name: string;
  type: string;
  text(): Promise<string>;
}

export interface ImportedProjectFiles {
  added: { name: string; mediaType: string; text: string }[];
  skipped: string[];
  cut: string[];
}

export async function importProjectFiles(files: readonly ProjectFilePick[]): Promise<ImportedProjectFiles> {
  const result: ImportedProjectFiles = { added: [], skipped: [], cut: [] };
  for (const file of files) {
    if (!isTextLike(file.name, file.type)) {
      result.skipped.push(file.name);
      continue;
    }
    const { text, cut } = cutProjectFileText(await file.text());
    if (text.trim() === "") {
      result.skipped.push(file.name);
      continue;
    }
    if (cut) result.cut.push(file.name);
    result.added.push({ name: file.name, mediaType: projectFileMediaType(file.name, file.type), text });
  }
  return result;
}
