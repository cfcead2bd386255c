// What the page says when its store can't be opened at start or a write fails while it runs: the folder or
// file, the cause, and what to do, in this computer's words.

import type { StoreFault } from "@/records/storage";
import { deviceWord } from "./platform-words";

export interface StartFaultWords {
  title: string;
  sentence: string;
  /** The user may move the store aside and start with an empty one. */
  canStartEmpty: boolean;
}

const SYNCED_COME_BACK = "chats synced to your account come back after you sign in";

/** The sentence of the window that could not open its store; it never reads as a fresh install. */
export function startFaultWords(fault: StoreFault & { stage: "open" | "migrate" | "missing" }, platform?: string): StartFaultWords {
  const computer = deviceWord(platform);
  const untouched = "Your chats and sign-in are untouched.";
  const detail = fault.detail ? ` (${fault.detail})` : "";
  if (fault.stage === "missing") {
    return {
      title: "Your saved chats are missing",
      sentence: `The file that holds your chats and sign-in on this ${computer}, ${fault.file}, is gone, although they were moved into it before. If you moved or restored the folder ${fault.folder}, put the file back and choose Try Again. Or start with an empty store: ${SYNCED_COME_BACK}.`,
      canStartEmpty: true,
    };
  }
  const before = fault.stage === "migrate" ? `Morvo AI couldn't move your chats into ${fault.file}` : `Morvo AI can't open its data in ${fault.folder}`;
  const after = fault.stage === "migrate" ? " Nothing was changed: they are still where they were." : ` ${untouched}`;
  switch (fault.cause) {
    case "full":
      return {
        title: "The disk is full",
        sentence: `${before}: the disk that holds it is full.${after} Free some space on this ${computer}, then choose Try Again.`,
        canStartEmpty: false,
      };
    case "read-only":
      return {
        title: "The data folder can't be written",
        sentence: `${before}: the folder ${fault.folder} is read-only.${after} Make it writable (or mount its disk for writing), then choose Try Again.`,
        canStartEmpty: false,
      };
    case "folder":
      return {
        title: "The data folder is missing",
        sentence: `${before}: the folder ${fault.folder} can't be found or made${detail}.${after} Connect the disk that holds it, then choose Try Again.`,
        canStartEmpty: false,
      };
    case "damaged":
      return {
        title: "The file with your chats is damaged",
        sentence: `The file that holds your chats and sign-in, ${fault.file}, is damaged${detail}. Morvo AI can move it aside (it is kept in ${fault.folder}, not deleted) and start with an empty store: ${SYNCED_COME_BACK}.`,
        canStartEmpty: true,
      };
    case "busy":
      return {
        title: "The file with your chats is in use",
        sentence: `${before}: another program holds ${fault.file}.${after} Close it, then choose Try Again.`,
        canStartEmpty: false,
      };
    default:
      return {
        title: "Your chats couldn't be read",
        sentence: `${before}: the disk answered with an error${detail}.${after} Check the disk of this ${computer}, then choose Try Again.`,
        canStartEmpty: false,
      };
  }
}

/** The notice of a write that failed while the app runs; what is on screen stays and is saved with the next change. */
export function storeWriteNotice(fault: StoreFault, platform?: string): string {
  const computer = deviceWord(platform);
  const keep = "What you see stays open here and is saved with your next change.";
  const where = fault.folder ? ` (${fault.folder})` : "";
  switch (fault.cause) {
    case "full":
      return `Your last change couldn't be saved: the disk of this ${computer} that holds Morvo AI's data${where} is full. Free some space. ${keep}`;
    case "read-only":
      return `Your last change couldn't be saved: Morvo AI's data folder${where} has become read-only. Make it writable. ${keep}`;
    case "damaged":
      return `Your last change couldn't be saved: the file that holds your chats${fault.file ? ` (${fault.file})` : ""} is damaged. Restart Morvo AI to move it aside.`;
    case "missing":
      return `Your last change couldn't be saved: the file that holds your chats${fault.file ? ` (${fault.file})` : ""} is gone. Restart Morvo AI.`;
    default:
      return `Your last change couldn't be saved: the disk of this ${computer} answered with an error${fault.detail ? ` (${fault.detail})` : ""}. ${keep}`;
  }
}
