// A ZIP writer that stores its entries uncompressed: enough for Office packages, and byte for byte
// predictable.

export interface ZipEntry {
  name: string;
  data: Uint8Array;
}

const encoder = new TextEncoder();

export function textEntry(name: string, text: string): ZipEntry {
  return { name, data: encoder.encode(text) };
}

// Eight tables of 256 entries: table k gives the CRC of a byte followed by k zero bytes, so the loop takes
// eight bytes a step ("slicing by 8") instead of one.
const CRC_TABLES = (() => {
  const tables = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c >>> 0;
  }
  for (let n = 0; n < 256; n++) {
    for (let k = 1; k < 8; k++) {
      const previous = tables[(k - 1) * 256 + n];
      tables[k * 256 + n] = (tables[previous & 0xff] ^ (previous >>> 8)) >>> 0;
    }
  }
  return tables;
})();

export function crc32(data: Uint8Array): number {
  const t = CRC_TABLES;
  let crc = 0xffffffff;
  let i = 0;
  for (const end = data.length - 7; i < end; i += 8) {
    const low = (crc ^ (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24))) >>> 0;
    crc =
      t[1792 + (low & 0xff)] ^
      t[1536 + ((low >>> 8) & 0xff)] ^
      t[1280 + ((low >>> 16) & 0xff)] ^
      t[1024 + (low >>> 24)] ^
      t[768 + data[i + 4]] ^
      t[512 + data[i + 5]] ^
      t[256 + data[i + 6]] ^
      t[data[i + 7]];
  }
  for (; i < data.length; i++) crc = t[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/**
 * DOS time and date from the UTC clock, so an archive does not depend on the device's time zone. DOS
 * dates cover 1980 to 2107; a clock outside that range is clamped to its nearest end.
 */
export function dosDateTime(when: Date | number): { time: number; date: number } {
  const d = new Date(when);
  const year = d.getUTCFullYear();
  if (!(year >= 1980)) return { time: 0, date: (0 << 9) | (1 << 5) | 1 };
  if (year > 2107) return { time: (23 << 11) | (59 << 5) | 29, date: (127 << 9) | (12 << 5) | 31 };
  return {
    time: d.getUTCHours() * 2048 + d.getUTCMinutes() * 32 + Math.floor(d.getUTCSeconds() / 2),
    date: (year - 1980) * 512 + (d.getUTCMonth() + 1) * 32 + d.getUTCDate(),
  };
}

const UTF8_NAMES = 0x0800;
const VERSION = 20;

export function writeStoredZip(entries: readonly ZipEntry[], time: Date | number = Date.now()): Uint8Array {
  const { time: dosTime, date: dosDate } = dosDateTime(time);
  const names = entries.map((e) => encoder.encode(e.name));
  const crcs = entries.map((e) => crc32(e.data));
  let localSize = 0;
  let centralSize = 0;
  entries.forEach((e, i) => {
    localSize += 30 + names[i].length + e.data.length;
    centralSize += 46 + names[i].length;
  });
  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (v: number) => {
    view.setUint16(at, v, true);
    at += 2;
  };
  const u32 = (v: number) => {
    view.setUint32(at, v >>> 0, true);
    at += 4;
  };
  const bytes = (b: Uint8Array) => {
    out.set(b, at);
    at += b.length;
  };
  // From "version needed" to the extra field length, both headers carry the same fields.
  const sharedFields = (i: number) => {
    u16(VERSION);
    u16(UTF8_NAMES);
    u16(0); // stored
    u16(dosTime);
    u16(dosDate);
    u32(crcs[i]);
    u32(entries[i].data.length);
    u32(entries[i].data.length);
    u16(names[i].length);
    u16(0);
  };
  const offsets: number[] = [];
  entries.forEach((e, i) => {
    offsets.push(at);
    u32(0x04034b50);
    sharedFields(i);
    bytes(names[i]);
    bytes(e.data);
  });
  entries.forEach((_, i) => {
    u32(0x02014b50);
    u16(VERSION); // made by
    sharedFields(i);
    u16(0);
    u16(0);
    u16(0);
    u32(0);
    u32(offsets[i]);
    bytes(names[i]);
  });
  u32(0x06054b50);
  u16(0);
  u16(0);
  u16(entries.length);
  u16(entries.length);
  u32(centralSize);
  u32(localSize);
  u16(0);
  return out;
}
