import { describe, expect, it, vi } from "vitest";
import { buildXlsx } from "../xlsx";
import { buildAttachments, type PickedFile } from "./build-attachments";
import { base64DataUrl } from "./testing";

const store = () => vi.fn(async (url: string) => `blob_${url.length}`);
const pdf = (text: string | null) => vi.fn(async () => text);

describe("buildAttachments", () => {
  it.each<[string, PickedFile, Partial<Record<string, unknown>> | null]>([
    ["a file without a name is called file", { mediaType: "text/plain", url: "data:text/plain,hi" }, { kind: "text", name: "file", text: "hi" }],
    ["a PNG with an empty type is skipped", { filename: "a.png", mediaType: "", url: base64DataUrl("", "png") }, null],
    ["a PNG is stored as an image", { filename: "a.png", mediaType: "image/png", url: base64DataUrl("image/png", "png!") }, { kind: "image", mediaType: "image/png", blobId: "blob_30" }],
    ["a .pdf sent as octet-stream is read as a PDF", { filename: "r.pdf", mediaType: "application/octet-stream", url: base64DataUrl("application/octet-stream", "%PDF") }, { kind: "text", mediaType: "application/pdf", text: "PDF TEXT" }],
    ["no dot and no type is text", { filename: "README", mediaType: "", url: base64DataUrl("", "héllo") }, { kind: "text", mediaType: "text/plain", text: "héllo" }],
    ["no dot as octet-stream is skipped", { filename: "README", mediaType: "application/octet-stream", url: base64DataUrl("application/octet-stream", "x") }, null],
    ["a malformed percent-encoded URL is skipped", { filename: "a.txt", mediaType: "text/plain", url: "data:text/plain,%E0%A4%A" }, null],
    ["a text file that could not be read", { filename: "a.txt", mediaType: "text/plain", url: "blob:morvo://localhost/1" }, null],
    ["an empty text file is kept with empty text", { filename: "e.md", mediaType: "", url: "data:text/markdown;base64," }, { kind: "text", text: "", bytes: 0 }],
    ["invalid UTF-8 becomes replacement characters", { filename: "b.txt", mediaType: "text/plain", url: base64DataUrl("text/plain", new Uint8Array([0x61, 0xff, 0x62])) }, { text: "a\uFFFDb" }],
    ["an unknown binary is skipped", { filename: "a.bin", mediaType: "application/octet-stream", url: base64DataUrl("application/octet-stream", "x") }, null],
    ["a broken spreadsheet is skipped", { filename: "s.xlsx", mediaType: "", url: base64DataUrl("", "not a zip") }, null],
  ])("%s", async (_name, file, expected) => {
    const { attachments, skipped } = await buildAttachments([file], store(), undefined, pdf("PDF TEXT"));
    if (expected === null) {
      expect(attachments).toEqual([]);
      expect(skipped).toEqual([file.filename ?? "file"]);
    } else {
      expect(skipped).toEqual([]);
      expect(attachments[0]).toMatchObject(expected);
      expect(attachments[0].id).toMatch(/^att_[0-9a-f]{16}$/);
    }
  });

  it.each<[string, string | null, ((url: string) => Promise<string>) | null]>([
    ["white space only", " \n\t ", null],
    ["no text", null, null],
    ["a failing reader", null, async () => Promise.reject(new Error("Encrypted PDF"))],
  ])("a PDF with %s is skipped", async (_name, text, reader) => {
    const file = { filename: "scan.pdf", mediaType: "application/pdf", url: base64DataUrl("application/pdf", "%PDF") };
    const result = await buildAttachments([file], store(), undefined, reader ?? pdf(text));
    expect(result).toEqual({ attachments: [], skipped: ["scan.pdf"] });
  });

  it("skips a PDF without a reader or without a data URL", async () => {
    const file = { filename: "a.pdf", mediaType: "application/pdf", url: base64DataUrl("application/pdf", "%PDF") };
    expect((await buildAttachments([file], store())).skipped).toEqual(["a.pdf"]);
    const reader = pdf("text");
    expect((await buildAttachments([{ ...file, url: "blob:x" }], store(), undefined, reader)).skipped).toEqual(["a.pdf"]);
    expect(reader).not.toHaveBeenCalled();
  });

  it("keeps 40,000 characters of a PDF without splitting a character", async () => {
    const file = { filename: "long.pdf", mediaType: "application/pdf", url: base64DataUrl("application/pdf", "%PDF") };
    const text = `${"a".repeat(39_999)}😀tail`;
    const { attachments } = await buildAttachments([file], store(), undefined, pdf(text));
    expect(attachments[0].text).toBe("a".repeat(39_999));
  });

  it("uses the prepared image, or the picked one when preparing fails", async () => {
    const put = store();
    const files = [
      { filename: "big.png", mediaType: "image/png", url: base64DataUrl("image/png", "x".repeat(300)) },
      { filename: "odd.webp", mediaType: "image/webp", url: base64DataUrl("image/webp", "webp") },
    ];
    const prepare = vi.fn(async (url: string, type: string) => {
      if (type === "image/webp") throw new Error("cannot decode");
      return { url: "data:image/jpeg;base64,AAAA", mediaType: "image/jpeg" };
    });
    const { attachments } = await buildAttachments(files, put, prepare);
    expect(attachments.map((a) => [a.name, a.mediaType, a.bytes])).toEqual([
      ["big.png", "image/jpeg", 3],
      ["odd.webp", "image/webp", 6],
    ]);
    expect(put.mock.calls.map(([url]) => url.slice(0, 15))).toEqual(["data:image/jpeg", "data:image/webp"]);
  });

  it("names a photo the store refuses and goes on with the rest, in order", async () => {
    const refuse = vi.fn(async () => Promise.reject(new Error("no store")));
    const files = [
      { filename: "a.txt", mediaType: "text/plain", url: "data:text/plain,one" },
      { filename: "p.jpg", mediaType: "image/jpeg", url: base64DataUrl("image/jpeg", "jpg") },
      { filename: "s.xlsx", mediaType: "", url: base64DataUrl("", buildXlsx([["x", "y"]])) },
      { filename: "z.zip", mediaType: "application/zip", url: base64DataUrl("application/zip", "zip") },
    ];
    const { attachments, skipped } = await buildAttachments(files, refuse);
    expect(attachments.map((a) => [a.name, a.mediaType, a.text])).toEqual([
      ["a.txt", "text/plain", "one"],
      ["s.xlsx", "application/octet-stream", "## Sheet1\nx\ty"],
    ]);
    expect(skipped).toEqual(["p.jpg", "z.zip"]);
  });
});
