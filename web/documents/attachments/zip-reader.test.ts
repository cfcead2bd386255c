import { randomBytes } from "node:crypto";
import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { MAX_ZIP_PART_BYTES } from "./limits";
import { makeZip } from "./testing";
import { INLINE_INFLATE_BYTES, inflateRaw, readZipDirectory, ZipArchive } from "./zip-reader";

const word = { name: "word/document.xml", data: "<w:t>hello</w:t>" };

describe("finding the end record", () => {
  it.each([
    ["no comment", 0, true],
    ["a comment of 65,535 bytes", 65_535, true],
    ["a comment one byte longer", 65_536, false],
  ])("%s", (_name, commentLength, found) => {
    const zip = makeZip([word], new Uint8Array(commentLength).fill(0x20));
    if (found) expect(new ZipArchive(zip).names).toEqual(["word/document.xml"]);
    else expect(() => new ZipArchive(zip)).toThrow("not a zip");
  });

  it("refuses files shorter than an end record", () => {
    expect(() => readZipDirectory(new Uint8Array(21))).toThrow("not a zip");
  });
});

describe("the central directory", () => {
  it("reads names, methods and sizes; a later entry replaces an earlier one", async () => {
    const zip = makeZip([
      { name: "a.xml", data: "first", method: 0 },
      { name: "ü/b.xml", data: "deflated text" },
      { name: "a.xml", data: "second", method: 0 },
    ]);
    const entries = readZipDirectory(zip);
    expect(entries.map((e) => [e.name, e.method, e.size])).toEqual([
      ["a.xml", 0, 5],
      ["ü/b.xml", 8, 13],
      ["a.xml", 0, 6],
    ]);
    const archive = new ZipArchive(zip);
    expect(archive.names).toEqual(["a.xml", "ü/b.xml"]);
    expect(await archive.text("a.xml")).toBe("second");
    expect(await archive.text("ü/b.xml")).toBe("deflated text");
    expect(archive.has("missing.xml")).toBe(false);
    expect(await archive.text("missing.xml")).toBeNull();
  });

  it.each([
    ["a wrong signature", (zip: Uint8Array) => zip.set([0, 0, 0, 0], zip.length - 22 - 46 - "word/document.xml".length)],
    ["a directory start past the end", (zip: Uint8Array) => new DataView(zip.buffer).setUint32(zip.length - 6, zip.length + 10, true)],
    ["more entries than there are", (zip: Uint8Array) => new DataView(zip.buffer).setUint16(zip.length - 12, 3, true)],
  ])("fails on %s", (_name, spoil) => {
    const zip = makeZip([word]);
    spoil(zip);
    expect(() => new ZipArchive(zip)).toThrow("bad central directory");
  });
});

describe("reading parts", () => {
  it("gives nothing for an unknown method", async () => {
    expect(await new ZipArchive(makeZip([{ ...word, method: 12 }])).text(word.name)).toBeNull();
  });

  it.each([
    [MAX_ZIP_PART_BYTES, "hello"],
    [MAX_ZIP_PART_BYTES + 1, null],
  ])("a part claiming %i bytes gives %s", async (declaredSize, expected) => {
    const archive = new ZipArchive(makeZip([{ name: "p.xml", data: "hello", method: 0, declaredSize }]));
    expect(await archive.text("p.xml")).toBe(expected);
  });

  it("stops an inflate bomb that lies about its size and names it as too large", async () => {
    const bomb = makeZip([{ name: "bomb.xml", data: new Uint8Array(MAX_ZIP_PART_BYTES + 1), declaredSize: 10 }]);
    expect(bomb.length).toBeLessThan(100_000);
    const archive = new ZipArchive(bomb);
    expect(await archive.text("bomb.xml")).toBeNull();
    expect(archive.tooLarge).toEqual(["bomb.xml"]);
    expect(archive.totalReached).toBe(false);
  });

  it.each([
    ["a part claiming more than is left", { part: 100, total: 250 }, {}],
    ["a part inflating past what is left while claiming less", { part: 100, total: 250 }, { declaredSize: 1 }],
    ["a stored part", { part: 100, total: 250 }, { method: 0 }],
  ])("stops at the total once %s: no later part is read", async (_name, limits, shape) => {
    const part = (name: string) => ({ name, data: new Uint8Array(90).fill(65), ...shape });
    const archive = new ZipArchive(makeZip([part("a"), part("b"), part("c"), { name: "d", data: "d" }]), limits);
    expect((await archive.text("a"))!.length).toBe(90);
    expect((await archive.text("b"))!.length).toBe(90);
    expect(await archive.text("c")).toBeNull();
    expect(archive.totalReached).toBe(true);
    expect(await archive.text("d")).toBeNull();
    expect(archive.tooLarge).toEqual([]);
  });
  // A small part is inflated at once in the reader's thread, a larger one by the platform: both keep the limit
  // to the byte and refuse packed data that ends early or is not DEFLATE at all.
  const packedOf = (raw: Uint8Array) => new Uint8Array(deflateRawSync(raw));
  it.each([
    ["a small part", new Uint8Array(1000).fill(65), true],
    ["a part packed larger than the inline bound", new Uint8Array(randomBytes(INLINE_INFLATE_BYTES + 4096)), false],
    ["a small part inflating to megabytes", new Uint8Array(3 * 1024 * 1024).fill(65), true],
  ])("inflates %s up to the limit exactly and refuses it whole or broken", async (_name, raw, inline) => {
    const packed = packedOf(raw);
    expect(packed.length <= INLINE_INFLATE_BYTES).toBe(inline);
    for (const limit of [raw.length, MAX_ZIP_PART_BYTES]) {
      // Compared as buffers: an element-by-element comparison of megabytes takes the test's whole time.
      expect(Buffer.from(await inflateRaw(packed, limit)).equals(raw)).toBe(true);
      await expect(inflateRaw(packed.subarray(0, packed.length >> 1), limit)).rejects.toThrow();
    }
    await expect(inflateRaw(packed, raw.length - 1)).rejects.toThrow("part too large");
  });
  it("refuses bytes that are not DEFLATE", async () => {
    await expect(inflateRaw(new Uint8Array([0xff, 0xff, 0xff, 0xff]))).rejects.toThrow();
  });
});
