// A development root for a machine without the real model servers or model files: its runtime folder
// points at the stand-in servers and its models folder holds placeholder files of each catalogue file's
// exact size. The placeholders are sparse (a size, no data), so the whole catalogue costs no disk; the
// stand-ins never read them, and presence checks compare sizes only. Node only: `scripts/dev-root` runs it.
import { closeSync, lstatSync, mkdirSync, openSync, readlinkSync, rmSync, statSync, symlinkSync, ftruncateSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { MODEL_CATALOG } from "./catalog";

export interface DevRootPrograms {
  /** The chat server program to run: the stand-in, or the real llama-server built by scripts/llama-server. */
  llama: string;
  /** The image server program to run (the stand-in sd-server). */
  sd: string;
  /**
   * True when `llama` is the real server: it would refuse a placeholder, so the chat models get no
   * placeholders and a user downloads them through the download card, as in an installed copy.
   */
  realChatServer?: boolean;
}

/** Points `link` at `target` with a relative link, replacing a link that points elsewhere. */
function linkTo(link: string, target: string) {
  mkdirSync(dirname(link), { recursive: true });
  const wanted = relative(dirname(link), target);
  let existing: ReturnType<typeof lstatSync> | undefined;
  try {
    existing = lstatSync(link);
  } catch {
    existing = undefined;
  }
  if (existing?.isSymbolicLink() && readlinkSync(link) === wanted) return;
  if (existing) rmSync(link, { recursive: true, force: true });
  symlinkSync(wanted, link);
}

/** Gives `path` exactly `bytes` bytes without writing any; a file already of that size is left alone. */
function placeholder(path: string, bytes: number) {
  try {
    if (statSync(path).size === bytes) return;
  } catch {
    // absent: made below
  }
  const fd = openSync(path, "w");
  try {
    ftruncateSync(fd, bytes);
  } finally {
    closeSync(fd);
  }
}

/** Makes (or brings up to date) the development root `root`; answers its runtime and models folders. */
export function makeDevRoot(root: string, programs: DevRootPrograms): { runtime: string; models: string } {
  const runtime = join(root, "runtime");
  const models = join(root, "models");
  linkTo(join(runtime, "llama", "llama-server"), programs.llama);
  linkTo(join(runtime, "sd", "sd-server"), programs.sd);
  for (const entry of Object.values(MODEL_CATALOG)) {
    if (programs.realChatServer && entry.runtime === "llama-server") continue;
    const folder = join(models, entry.id);
    mkdirSync(folder, { recursive: true });
    for (const file of entry.files) placeholder(join(folder, file.filename), file.bytes);
  }
  return { runtime, models };
}
