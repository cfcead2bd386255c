// A picked folder as one text attachment: its readable text files in path order, each under "--- path".
// A folder may hold a hundred thousand files: they are looked through in short slices, and only the first
// files in path order are ever kept, so the page's thread is never held for long.

import type { Attachment } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import { isTextLike } from "./file-kinds";
import { MAX_ATTACHMENT_TEXT_CHARS, MAX_FOLDER_FILE_BYTES, MAX_FOLDER_FILES, SKIPPED_FOLDER_NAMES } from "./limits";
import { slicePacer, type Pacer } from "./pace";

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

/**
 * The first `MAX_FOLDER_FILES` readable files in path order, as a sort of all of them would give (equal
 * paths keep the picker's order), found in one pass without sorting the whole folder.
 */
async function firstReadable(files: ArrayLike<FolderFile>, pacer: Pacer): Promise<FolderFile[]> {
  // The picker's change event, the collator's first build and the first slice each get a task of their own.
  await pacer.pause();
  const compare = new Intl.Collator().compare;
  await pacer.pause();
  const kept: { file: FolderFile; path: string }[] = [];
  for (let i = 0; i < files.length; i++) {
    if (pacer.due()) await pacer.pause();
    const file = files[i];
    const path = pathOf(file);
    if (isLeftOut(path) || !isTextLike(file.name, file.type) || !(file.size < MAX_FOLDER_FILE_BYTES)) continue;
    if (kept.length === MAX_FOLDER_FILES && compare(path, kept[kept.length - 1].path) >= 0) continue;
    let low = 0;
    let high = kept.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(path, kept[middle].path) < 0) high = middle;
      else low = middle + 1;
    }
    kept.splice(low, 0, { file, path });
    if (kept.length > MAX_FOLDER_FILES) kept.pop();
  }
  return kept.map((entry) => entry.file);
}

export async function readFolderAttachment(files: ArrayLike<FolderFile>, pacer: Pacer = slicePacer()): Promise<FolderAttachment> {
  const folderName = files.length > 0 ? pathOf(files[0]).split("/")[0] || "folder" : "folder";
  const candidates = await firstReadable(files, pacer);
  let text = "";
  let read = 0;
  let bytes = 0;
  for (const file of candidates) {
    if (text.length >= MAX_ATTACHMENT_TEXT_CHARS) break;
    // A file that went away or cannot be read since the pick counts as skipped, like a binary.
    const content = await file.text().catch(() => null);
    if (content === null) continue;
    text += `--- ${pathOf(file)}\n${content}\n`;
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
