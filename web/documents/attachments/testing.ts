// Test helpers: archives shaped the way a test needs them (deflated parts, long comments, lying sizes),
// and picked files as data URLs.

import { deflateRawSync } from "node:zlib";
import { crc32 } from "../zip";

export interface FixturePart {
  name: string;
  /** The same array given for many parts is compressed once. */
  data: Uint8Array | string;
  method?: number;
  /** The uncompressed size the central directory claims; the real one when absent. */
  declaredSize?: number;
}

const encoder = new TextEncoder();
const packed = new WeakMap<Uint8Array, { deflated?: Uint8Array; crc: number }>();

function pack(raw: Uint8Array, method: number): { stored: Uint8Array; crc: number } {
  let entry = packed.get(raw);
  if (!entry) packed.set(raw, (entry = { crc: crc32(raw) }));
  if (method !== 8) return { stored: raw, crc: entry.crc };
  entry.deflated ??= new Uint8Array(deflateRawSync(raw));
  return { stored: entry.deflated, crc: entry.crc };
}

export function makeZip(parts: readonly FixturePart[], comment: Uint8Array = new Uint8Array(0)): Uint8Array {
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const part of parts) {
    const raw = typeof part.data === "string" ? encoder.encode(part.data) : part.data;
    const method = part.method ?? 8;
    const { stored, crc } = pack(raw, method);
    const name = encoder.encode(part.name);
    const local = new Uint8Array(30 + name.length + stored.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(8, method, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, stored.length, true);
    lv.setUint32(22, part.declaredSize ?? raw.length, true);
    lv.setUint16(26, name.length, true);
    local.set(name, 30);
    local.set(stored, 30 + name.length);
    const central = new Uint8Array(46 + name.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(10, method, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, stored.length, true);
    cv.setUint32(24, part.declaredSize ?? raw.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    central.set(name, 46);
    locals.push(local);
    centrals.push(central);
    offset += local.length;
  }
  const centralSize = centrals.reduce((n, c) => n + c.length, 0);
  const end = new Uint8Array(22 + comment.length);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, parts.length, true);
  ev.setUint16(10, parts.length, true);
  ev.setUint32(12, centralSize, true);
  ev.setUint32(16, offset, true);
  ev.setUint16(20, Math.min(comment.length, 0xffff), true);
  end.set(comment, 22);
  const out = new Uint8Array(offset + centralSize + end.length);
  let at = 0;
  for (const piece of [...locals, ...centrals, end]) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

export function base64DataUrl(mediaType: string, data: Uint8Array | string): string {
  const bytes = typeof data === "string" ? encoder.encode(data) : data;
  return `data:${mediaType};base64,${Buffer.from(bytes).toString("base64")}`;
}
