// Test helpers: read back the stored archives the writers produce, checking what a reader would check.

import { crc32 } from "./zip";

export interface ReadEntry {
  name: string;
  data: Uint8Array;
  text: string;
  flags: number;
  localOffset: number;
}

const decoder = new TextDecoder("utf-8", { fatal: true });

/** Parses an archive through its central directory; throws on any mismatch between the two headers. */
export function readStoredZip(bytes: Uint8Array): ReadEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.length - 22;
  if (view.getUint32(end, true) !== 0x06054b50) throw new Error("no end record");
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const entries: ReadEntry[] = [];
  for (let i = 0; i < count; i++) {
    if (view.getUint32(at, true) !== 0x02014b50) throw new Error(`bad central header ${i}`);
    const flags = view.getUint16(at + 8, true);
    const crc = view.getUint32(at + 16, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const localOffset = view.getUint32(at + 42, true);
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (view.getUint32(localOffset, true) !== 0x04034b50) throw new Error(`bad local header ${name}`);
    for (const [c, l] of [[8, 6], [10, 8], [12, 10], [14, 12], [16, 14], [20, 18], [24, 22], [28, 26]]) {
      const width = c === 16 || c === 20 || c === 24 ? 4 : 2;
      const central = width === 4 ? view.getUint32(at + c, true) : view.getUint16(at + c, true);
      const local = width === 4 ? view.getUint32(localOffset + l, true) : view.getUint16(localOffset + l, true);
      if (central !== local) throw new Error(`${name}: headers differ at ${c}`);
    }
    const dataStart = localOffset + 30 + nameLength + view.getUint16(localOffset + 28, true);
    const data = bytes.subarray(dataStart, dataStart + size);
    if (crc32(data) !== crc) throw new Error(`${name}: CRC mismatch`);
    entries.push({ name, data, text: new TextDecoder().decode(data), flags, localOffset });
    at += 46 + nameLength;
  }
  return entries;
}

export function zipTexts(bytes: Uint8Array): Map<string, string> {
  return new Map(readStoredZip(bytes).map((e) => [e.name, e.text]));
}
