// A small ZIP reader for Office packages: the central directory, stored and deflated parts, every part
// read in place and every inflation bounded per part and for the whole archive, so a hostile archive
// costs a known amount of memory and time. Parts left unread for their size are remembered, so the reader
// can say so instead of giving a silently thinner text.

import { Inflate, inflateSync } from "fflate";
import { MAX_ZIP_PART_BYTES, MAX_ZIP_TOTAL_BYTES } from "./limits";

export interface ZipDirectoryEntry {
  name: string;
  method: number;
  compressed: number;
  size: number;
  offset: number;
}

const END_RECORD = 0x06054b50;
const CENTRAL_HEADER = 0x02014b50;
const END_RECORD_SIZE = 22;
const MAX_COMMENT = 65_535;

const utf8 = new TextDecoder("utf-8");

function inBounds(bytes: Uint8Array, start: number, length: number): void {
  if (start < 0 || start + length > bytes.length) throw new Error("bad central directory");
}

export function readZipDirectory(bytes: Uint8Array): ZipDirectoryEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  const last = bytes.length - END_RECORD_SIZE;
  for (let p = last; p >= Math.max(0, last - MAX_COMMENT); p--) {
    if (view.getUint32(p, true) === END_RECORD) {
      end = p;
      break;
    }
  }
  if (end < 0) throw new Error("not a zip");
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const entries: ZipDirectoryEntry[] = [];
  for (let i = 0; i < count; i++) {
    inBounds(bytes, at, 46);
    if (view.getUint32(at, true) !== CENTRAL_HEADER) throw new Error("bad central directory");
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    inBounds(bytes, at + 46, nameLength);
    entries.push({
      name: utf8.decode(bytes.subarray(at + 46, at + 46 + nameLength)),
      method: view.getUint16(at + 10, true),
      compressed: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      offset: view.getUint32(at + 42, true),
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/**
 * Parts whose packed size is at most this are inflated at once in this thread: the platform's decompressor
 * costs milliseconds a part in its round trips alone, which an archive of tens of thousands of tiny parts
 * turns into most of a minute.
 */
export const INLINE_INFLATE_BYTES = 64 * 1024;
/** How much packed input the inline inflater takes at a time, so the output is counted as it grows. */
const INLINE_INPUT_SLICE = 4 * 1024;
/** DEFLATE unpacks a byte to at most this many (a run of 258 bytes coded in two bits, with room to spare). */
const MAX_DEFLATE_RATIO = 1032;

function joined(chunks: Uint8Array[], total: number): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

function inflateInline(data: Uint8Array, limit: number): Uint8Array {
  // Data that cannot unpack past the limit is inflated in one call, with none of a stream's setting up.
  if (data.length * MAX_DEFLATE_RATIO <= limit) return inflateSync(data);
  const chunks: Uint8Array[] = [];
  let total = 0;
  let ended = false;
  const inflater = new Inflate((chunk, final) => {
    total += chunk.length;
    if (total > limit) throw new Error("part too large");
    if (chunk.length > 0) chunks.push(chunk);
    if (final) ended = true;
  });
  for (let at = 0; at < data.length; at += INLINE_INPUT_SLICE) {
    const end = Math.min(data.length, at + INLINE_INPUT_SLICE);
    inflater.push(data.subarray(at, end), end === data.length);
  }
  if (data.length === 0) inflater.push(data, true);
  if (!ended) throw new Error("unexpected end of packed data");
  return joined(chunks, total);
}

/**
 * Raw DEFLATE, failing with "part too large" once the output passes `limit`: a small part at once, a
 * larger one through the platform's decompressor.
 */
export async function inflateRaw(data: Uint8Array, limit = MAX_ZIP_PART_BYTES): Promise<Uint8Array> {
  if (data.length <= INLINE_INFLATE_BYTES) return inflateInline(data, limit);
  if (typeof DecompressionStream === "undefined") throw new Error("no decompressor");
  const stream = new Blob([data as BlobPart]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      await reader.cancel().catch(() => {});
      throw new Error("part too large");
    }
    chunks.push(value);
  }
  return joined(chunks, total);
}

export interface ZipLimits {
  /** Largest uncompressed size of one part. */
  part: number;
  /** Uncompressed bytes all the parts read may add up to. */
  total: number;
}

export const ZIP_LIMITS: ZipLimits = { part: MAX_ZIP_PART_BYTES, total: MAX_ZIP_TOTAL_BYTES };

export class ZipArchive {
  private readonly entries = new Map<string, ZipDirectoryEntry>();
  /** Parts that were wanted but are larger than one part may be, in the order they were asked for. */
  readonly tooLarge: string[] = [];
  private spent = 0;
  private exhausted = false;

  constructor(
    private readonly bytes: Uint8Array,
    private readonly limits: ZipLimits = ZIP_LIMITS,
  ) {
    for (const entry of readZipDirectory(bytes)) this.entries.set(entry.name, entry);
  }

  get names(): string[] {
    return [...this.entries.keys()];
  }

  has(name: string): boolean {
    return this.entries.has(name);
  }

  /** True once a part would have taken the archive past its total: no part is read after that. */
  get totalReached(): boolean {
    return this.exhausted;
  }

  async text(name: string): Promise<string | null> {
    const entry = this.entries.get(name);
    if (!entry || this.exhausted) return null;
    if (entry.size > this.limits.part) return this.refuse(name);
    if (this.spent + entry.size > this.limits.total) return this.stop();
    const view = new DataView(this.bytes.buffer, this.bytes.byteOffset, this.bytes.byteLength);
    inBounds(this.bytes, entry.offset, 30);
    const start = entry.offset + 30 + view.getUint16(entry.offset + 26, true) + view.getUint16(entry.offset + 28, true);
    inBounds(this.bytes, start, entry.compressed);
    const data = this.bytes.subarray(start, start + entry.compressed);
    let raw: Uint8Array;
    if (entry.method === 0) {
      if (data.length > this.limits.part) return this.refuse(name);
      if (this.spent + data.length > this.limits.total) return this.stop();
      raw = data;
    } else if (entry.method === 8) {
      // The sizes in the directory may lie: the inflater itself stops at what is left.
      const left = Math.min(this.limits.part, this.limits.total - this.spent);
      try {
        raw = await inflateRaw(data, left);
      } catch (error) {
        if (!(error instanceof Error && error.message === "part too large")) throw error;
        return left === this.limits.part ? this.refuse(name) : this.stop();
      }
    } else return null;
    this.spent += raw.length;
    return utf8.decode(raw);
  }

  private refuse(name: string): null {
    this.tooLarge.push(name);
    return null;
  }

  private stop(): null {
    this.exhausted = true;
    return null;
  }
}
