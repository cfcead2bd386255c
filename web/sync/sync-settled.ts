// The digest that the settled mark keeps: what the controller's collections held when a pass found them
// equal to every live row. A session that starts on a store whose mark still stands and with collections
// of the same digest knows each row's value without opening it, since no row was written in between.

import { sha256 } from "@noble/hashes/sha2.js";
import { toBase64Url } from "./base64url";
import type { MirrorText } from "./sync-mirror";
import type { SyncState } from "./sync-snapshot";

const utf8 = new TextEncoder();
// Rows are remembered per record object (mirrorTexts), and so are their digests: only changed rows are hashed.
const rowDigests = new WeakMap<MirrorText, Uint8Array>();
const ROW_DIGEST = 16;

function rowDigest(row: MirrorText): Uint8Array {
  let digest = rowDigests.get(row);
  if (!digest) {
    digest = sha256(utf8.encode(`${row.key}\n${row.text}`)).subarray(0, ROW_DIGEST);
    rowDigests.set(row, digest);
  }
  return digest;
}

/** The digest of the state's rows in order, with which of the optional collections it has. */
export function settledDigest(state: SyncState, rows: ReadonlyMap<string, MirrorText>): string {
  const shape = utf8.encode(`${state.projects ? "p" : "-"}${state.projectFiles ? "f" : "-"}${state.artifacts ? "a" : "-"}${rows.size}\n`);
  const all = new Uint8Array(shape.length + rows.size * ROW_DIGEST);
  all.set(shape);
  let at = shape.length;
  for (const row of rows.values()) {
    all.set(rowDigest(row), at);
    at += ROW_DIGEST;
  }
  return toBase64Url(sha256(all));
}
