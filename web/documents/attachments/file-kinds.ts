// How a picked file is recognised: by media type for photos, by name (and type) for text and Office files.

import { MAX_IMAGE_SIDE, TEXT_EXTENSIONS } from "./limits";

const IMAGE_TYPES = new Set(["image/png", "image/jpeg", "image/jpg", "image/gif", "image/webp"]);

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function isTextLike(name: string, mediaType: string): boolean {
  const extension = extensionOf(name);
  if (TEXT_EXTENSIONS.has(extension)) return true;
  if (!name.includes(".") && mediaType === "") return true;
  return mediaType.startsWith("text/") || mediaType === "application/json" || mediaType === "application/xml";
}

export function isSupportedImageType(mediaType: string): boolean {
  return IMAGE_TYPES.has(mediaType);
}

export type OfficeKind = "docx" | "pptx" | "xlsx";

export function officeKind(name: string): OfficeKind | null {
  const extension = extensionOf(name);
  return extension === "docx" || extension === "pptx" || extension === "xlsx" ? extension : null;
}

export function fitImageSize(width: number, height: number, longest = MAX_IMAGE_SIDE): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (!(longer > longest)) return { width, height };
  const scale = longest / longer;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function formatAttachmentSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}
