import { describe, expect, it } from "vitest";
import { extensionOf, fitImageSize, formatAttachmentSize, isSupportedImageType, isTextLike, officeKind } from "./file-kinds";

describe("file kinds", () => {
  it.each([
    ["a.TS", "", true],
    [".env", "", true],
    ["Makefile", "", true],
    ["Makefile", "application/octet-stream", false],
    ["data.bin", "text/csv", true],
    ["data.bin", "application/json", true],
    ["data.bin", "application/xml", true],
    ["data.bin", "application/pdf", false],
    ["photo.png", "", false],
  ])("isTextLike(%s, %s) is %s", (name, type, expected) => expect(isTextLike(name, type)).toBe(expected));

  it("knows names, types and Office kinds", () => {
    expect([extensionOf("a.b.PDF"), extensionOf("none"), extensionOf(".env")]).toEqual(["pdf", "", "env"]);
    expect(["image/png", "image/jpg", "image/webp", "image/svg+xml", "image/heic", ""].map(isSupportedImageType)).toEqual([true, true, true, false, false, false]);
    expect(["a.DOCX", "b.pptx", "c.xlsx", "d.doc", "xlsx"].map(officeKind)).toEqual(["docx", "pptx", "xlsx", null, null]);
  });

  it.each([
    [2000, 1000, 1280, 640],
    [1000, 2000, 640, 1280],
    [2000, 2000, 1280, 1280],
    [1280, 5, 1280, 5],
    [100_000, 1, 1280, 1],
    [0, 0, 0, 0],
  ])("fits %i × %i into %i × %i", (w, h, fw, fh) => expect(fitImageSize(w, h)).toEqual({ width: fw, height: fh }));

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [10_485_760, "10.0 MB"],
  ])("formats %i bytes as %s", (bytes, label) => expect(formatAttachmentSize(bytes)).toBe(label));
});
