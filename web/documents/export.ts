// Turning an artifact into a file: the formats each kind allows, the file name and the writer per format.

import type { ArtifactInput, ArtifactKind } from "./artifacts";
import { csvText, markdownRows } from "./csv";
import { buildDocx } from "./docx";
import { htmlBlocks, htmlDocument } from "./html";
import { markdownSlides, parseMarkdownBlocks } from "./model";
import { buildPdf } from "./pdf";
import { buildPptx } from "./pptx";
import { buildXlsx } from "./xlsx";

export type ExportFormat = "md" | "txt" | "html" | "csv" | "pdf" | "docx" | "xlsx" | "pptx";

export const EXPORT_EXTENSIONS: Record<ExportFormat, string> = {
  md: "md",
  txt: "txt",
  html: "html",
  csv: "csv",
  pdf: "pdf",
  docx: "docx",
  xlsx: "xlsx",
  pptx: "pptx",
};

export const EXPORT_MEDIA_TYPES: Record<ExportFormat, string> = {
  md: "text/markdown",
  txt: "text/plain",
  html: "text/html; charset=utf-8",
  csv: "text/csv; charset=utf-8",
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
};

export const EXPORT_FORMAT_LABELS: Record<ExportFormat, string> = {
  md: "Markdown",
  txt: "Plain text",
  html: "Web page (HTML)",
  csv: "CSV",
  pdf: "PDF",
  docx: "Word",
  xlsx: "Excel",
  pptx: "Slides",
};

/** Formats per kind in menu order; the first is the default. */
export const EXPORT_FORMATS: Record<ArtifactKind, readonly ExportFormat[]> = {
  markdown: ["md", "pdf", "docx", "pptx", "xlsx", "csv", "html"],
  html: ["html", "pdf", "txt"],
  code: ["txt"],
};

export const UNSUPPORTED_EXPORT = "UNSUPPORTED_EXPORT";

export interface ExportResult {
  bytes: Uint8Array;
  mediaType: string;
  filename: string;
}

export function isExportAllowed(kind: ArtifactKind, format: ExportFormat): boolean {
  return (EXPORT_FORMATS[kind] ?? []).includes(format);
}

export function safeFileName(title: string): string {
  const stem = title
    .trim()
    .replace(/[^A-Za-z0-9_\- ]+/g, "")
    .trim()
    .replace(/\s+/g, "-");
  return stem === "" ? "artifact" : stem;
}

const encoder = new TextEncoder();

function exportBytes({ title, kind, content }: ArtifactInput, format: ExportFormat): Uint8Array {
  if (kind === "code" || format === "txt" || format === "md") return encoder.encode(content);
  switch (format) {
    case "csv": {
      const [header, ...rows] = markdownRows(content);
      return encoder.encode(csvText(header, rows) + "\r\n");
    }
    case "xlsx":
      return buildXlsx(markdownRows(content));
    case "html":
      return encoder.encode(kind === "html" ? content : htmlDocument(title, parseMarkdownBlocks(content).blocks));
    case "docx":
      return buildDocx(parseMarkdownBlocks(content).blocks);
    case "pdf":
      return buildPdf(title, kind === "html" ? htmlBlocks(content) : parseMarkdownBlocks(content).blocks);
    case "pptx":
      return buildPptx(markdownSlides(content));
  }
}

export function exportArtifact(artifact: ArtifactInput, format: ExportFormat): ExportResult {
  if (!isExportAllowed(artifact.kind, format)) throw new Error(UNSUPPORTED_EXPORT);
  return {
    bytes: exportBytes(artifact, format),
    mediaType: EXPORT_MEDIA_TYPES[format],
    filename: `${safeFileName(artifact.title)}.${EXPORT_EXTENSIONS[format]}`,
  };
}
