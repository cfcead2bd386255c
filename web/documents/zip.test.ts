import { afterEach, describe, expect, it } from "vitest";
import { readStoredZip } from "./testing";
import { crc32, dosDateTime, textEntry, writeStoredZip } from "./zip";

const ascii = (s: string) => new TextEncoder().encode(s);

describe("crc32", () => {
  it.each([
    ["123456789", 0xcbf43926],
    ["", 0],
    ["The quick brown fox jumps over the lazy dog", 0x414fa339],
  ])("of %j", (text, crc) => {
    expect(crc32(ascii(text))).toBe(crc);
  });
});

describe("dosDateTime", () => {
  const tz = process.env.TZ;
  afterEach(() => {
    if (tz === undefined) delete process.env.TZ;
    else process.env.TZ = tz;
  });

  it("reads the UTC clock whatever the local time zone", () => {
    for (const zone of ["UTC", "Pacific/Kiritimati", "America/Los_Angeles"]) {
      process.env.TZ = zone;
      expect(dosDateTime(new Date(Date.UTC(2024, 2, 5, 14, 7, 9)))).toEqual({ time: 28_900, date: 22_629 });
    }
  });

  it.each([
    [Date.UTC(1980, 0, 1, 0, 0, 0), { time: 0, date: 33 }],
    [Date.UTC(2107, 11, 31, 23, 59, 59), { time: (23 << 11) | (59 << 5) | 29, date: (127 << 9) | (12 << 5) | 31 }],
    [Date.UTC(1970, 0, 1), { time: 0, date: 33 }],
    [Date.UTC(2200, 5, 1), { time: (23 << 11) | (59 << 5) | 29, date: (127 << 9) | (12 << 5) | 31 }],
  ])("%d within the DOS range", (when, expected) => {
    expect(dosDateTime(when)).toEqual(expected);
  });
});

describe("writeStoredZip", () => {
  const when = Date.UTC(2024, 2, 5, 14, 7, 9);
  const entries = [textEntry("a.txt", "hello"), textEntry("dossier/résumé é.xml", "<x>ü</x>"), { name: "empty", data: new Uint8Array(0) }];
  const zip = writeStoredZip(entries, when);
  const view = new DataView(zip.buffer);

  it("writes the local headers as the format lays them out", () => {
    expect([...zip.subarray(0, 30)]).toEqual([
      0x50, 0x4b, 0x03, 0x04, 20, 0, 0x00, 0x08, 0, 0, 28_900 & 0xff, 28_900 >> 8, 22_629 & 0xff, 22_629 >> 8,
      ...[0x3610a686].flatMap((crc) => [crc & 0xff, (crc >>> 8) & 0xff, (crc >>> 16) & 0xff, crc >>> 24]),
      5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0,
    ]);
    expect(new TextDecoder().decode(zip.subarray(30, 40))).toBe("a.txthello");
  });

  it("names are UTF-8 with the flag set in both headers, and the directory points at each entry", () => {
    const read = readStoredZip(zip);
    expect(read.map((e) => [e.name, e.text, e.flags])).toEqual([
      ["a.txt", "hello", 0x0800],
      ["dossier/résumé é.xml", "<x>ü</x>", 0x0800],
      ["empty", "", 0x0800],
    ]);
    const second = read[1].localOffset;
    expect(second).toBe(40);
    expect(view.getUint16(second + 26, true)).toBe(new TextEncoder().encode("dossier/résumé é.xml").length);
  });

  it("ends with a record that counts and locates the directory", () => {
    const end = zip.length - 22;
    const localSize = 30 + 5 + 5 + 30 + 23 + 9 + 30 + 5;
    expect(view.getUint32(end, true)).toBe(0x06054b50);
    expect([view.getUint16(end + 4, true), view.getUint16(end + 6, true)]).toEqual([0, 0]);
    expect([view.getUint16(end + 8, true), view.getUint16(end + 10, true)]).toEqual([3, 3]);
    expect(view.getUint32(end + 16, true)).toBe(localSize);
    expect(view.getUint32(end + 12, true)).toBe(end - localSize);
    expect(view.getUint16(end + 20, true)).toBe(0);
  });

  it("is a pure function of its entries and the clock", () => {
    expect(writeStoredZip(entries, when)).toEqual(zip);
    expect(writeStoredZip(entries, when + 2000)).not.toEqual(zip);
  });
});
