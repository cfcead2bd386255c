// A picked folder as one text attachment: its readable text files in path order, each under "--- path".

import type { Attachment } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import { isTextLike } from "./file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS, MAX_FOLDER_FILE_BYTES, MAX_FOLDER_FILES, SKIPPED_FOLDER_NAMES } from "./limits";

/** A file of the folder as the picker gives it (a File, with webkitRelativePath when known). */
export interface FolderFile {
  name: string;
  type: string;
  size: number;
  webkitRelativePath?: string;
  text(): Promise<string>;
}

export interface FolderAttachment {
  attachment: Attachment | null;
  skipped: number;
}

function pathOf(file: FolderFile): string {
  return file.webkitRelativePath || file.name;
}

function isLeftOut(path: string): boolean {
  const segments = path.split("/");
  return segments.some((segment, i) => segment.startsWith(".") || (i < segments.length - 1 && SKIPPED_FOLDER_NAMES.has(segment)));
}

export async function readFolderAttachment(files: readonly FolderFile[]): Promise<FolderAttachment> {
  const folderName = files.length > 0 ? pathOf(files[0]).split("/")[0] || "folder" : "folder";
  const candidates = files
    .filter((file) => !isLeftOut(pathOf(file)))
    .filter((file) => isTextLike(file.name, file.type) && file.size < MAX_FOLDER_FILE_BYTES)
    .sort((a, b) => pathOf(a).localeCompare(pathOf(b)))
    .slice(0, MAX_FOLDER_FILES);
  let text = "";
  let read = 0;
  let bytes = 0;
  for (const file of candidates) {
    if (text.length >= MAX_ATTACHMENT_TEXT_CHARS) break;
    text += `--- ${pathOf(file)}\n${await file.text()}\n`;
    read++;
    bytes += file.size;
  }
  if (read === 0) return { attachment: null, skipped: files.length };
  return {
    attachment: {
      id: makeId("att"),
      kind: "text",
      name: `${folderName}/ (${read} ${read === 1 ? "file" : "files"})`,
      mediaType: "inode/directory",
      bytes,
      text,
    },
    skipped: files.length - read,
  };
}
