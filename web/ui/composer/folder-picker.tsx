// "Add folder": a hidden directory picker whose files become one text attachment, held by the composer
// until the message is sent or the chip is removed.

import { useRef, useState, type ChangeEvent, type RefObject } from "react";
import type { Attachment } from "@/records/controller-types";
import { readFolderAttachment, type FolderFile } from "@/documents/attachments/folder-attachment";

export function folderNotice(name: string, skipped: number): string | null {
  if (skipped === 0) return null;
  return `Added ${name}. ${skipped} other file${skipped === 1 ? " was" : "s were"} skipped (binaries, dependencies, or over the size limit).`;
}

export function useFolderAttachments(setNotice: (text: string) => void) {
  const [list, setList] = useState<Attachment[]>([]);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const add = async (files: ArrayLike<FolderFile>) => {
    if (files.length === 0) return;
    const { attachment, skipped } = await readFolderAttachment(files);
    if (!attachment) {
      setNotice("That folder has no readable text files.");
      return;
    }
    setList((current) => [...current, attachment]);
    const notice = folderNotice(attachment.name, skipped);
    if (notice) setNotice(notice);
  };
  return {
    list,
    inputRef,
    add,
    open: () => inputRef.current?.click(),
    remove: (id: string) => setList((current) => current.filter((a) => a.id !== id)),
    clear: () => setList([]),
  };
}

export function FolderPicker({ inputRef, onPicked }: { inputRef: RefObject<HTMLInputElement | null>; onPicked(files: ArrayLike<FolderFile>): Promise<void> }) {
  // The picked list is read where it is, in slices (a copy of a hundred thousand files would itself hold the
  // page), and the input is emptied for the next pick only once it has been read.
  const picked = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const files = input.files;
    if (!files) return;
    void onPicked(files).finally(() => {
      if (input.files === files) input.value = "";
    });
  };
  return (
    <input
      ref={inputRef}
      type="file"
      className="hidden"
      multiple
      // React has no typed prop for it; the attribute asks the browser for a folder instead of files.
      {...{ webkitdirectory: "" }}
      aria-label="Upload folder"
      title="Upload folder"
      onChange={picked}
    />
  );
}
