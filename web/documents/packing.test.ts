import { describe, expect, it } from "vitest";
import type { Attachment } from "@/records/controller-types";
import {
  cutProjectFileText,
  formatProjectFileSize,
  importProjectFiles,
  MAX_PROJECT_FILE_BYTES,
  packAttachmentsIntoPrompt,
  projectFileMediaType,
  type ProjectFilePick,
} from "./packing";

const text = (name: string, body: string): Attachment => ({ id: `att_${name}`, kind: "text", name, mediaType: "text/plain", bytes: body.length, text: body });
const block = (name: string, body: string) => `Attached: ${name}\n\`\`\`\n${body}\n\`\`\``;

describe("packAttachmentsIntoPrompt", () => {
  it.each<[string, Attachment[] | undefined]>([
    ["none", undefined],
    ["an empty list", []],
    ["only images", [{ id: "att_i", kind: "image", name: "p.png", mediaType: "image/png", bytes: 3, blobId: "blob_1" }]],
    ["an empty text", [text("empty.txt", "")]],
  ])("sends the text as typed with %s", (_name, attachments) => {
    expect(packAttachmentsIntoPrompt("Hi ", attachments)).toBe("Hi ");
  });

  it("packs the first of two 30,000-character texts whole, cuts the second and names the third", () => {
    const a = "a".repeat(30_000);
    const b = "b".repeat(30_000);
    const packed = packAttachmentsIntoPrompt("Look", [text("a.txt", a), text("empty", ""), text("b.txt", b), text("c.txt", "c")]);
    expect(packed).toBe(`Look\n\n${block("a.txt", a)}\n\n${block("b.txt", `${"b".repeat(10_000)}\n[truncated]`)}\n\n[c.txt left out: attachments too long]`);
  });

  it("packs exactly 40,000 characters whole and leaves the next out", () => {
    const full = "x".repeat(40_000);
    expect(packAttachmentsIntoPrompt("", [text("full", full), text("next", "n")])).toBe(`\n\n${block("full", full)}\n\n[next left out: attachments too long]`);
  });

  it("never cuts through a character", () => {
    const packed = packAttachmentsIntoPrompt("", [text("e", `${"a".repeat(39_999)}😀😀`)]);
    expect(packed).toBe(`\n\n${block("e", `${"a".repeat(39_999)}\n[truncated]`)}`);
  });
});

describe("project files", () => {
  const pick = (name: string, type: string, body: string): ProjectFilePick => ({ name, type, text: async () => body });

  it("keeps a text of exactly the cap whole", () => {
    const exact = "é".repeat(MAX_PROJECT_FILE_BYTES / 2);
    expect(cutProjectFileText(exact)).toEqual({ text: exact, cut: false });
  });

  it("cuts a long text on a whole character, without trailing white space", () => {
    // 199,800 bytes end inside the euro sign: its first bytes must go, and the spaces before it too.
    const text = `${"a".repeat(199_796)}  €${"b".repeat(100_000)}`;
    const result = cutProjectFileText(text);
    expect(result.cut).toBe(true);
    expect(result.text).toBe(`${"a".repeat(199_796)}\n(The rest of this file was too long to keep.)`);
    expect(new TextEncoder().encode(result.text).length).toBeLessThanOrEqual(MAX_PROJECT_FILE_BYTES);
  });

  it("imports, skips and names cut files", async () => {
    const result = await importProjectFiles([
      pick("notes.md", "", "# Notes"),
      pick("big.txt", "text/plain", "w ".repeat(150_000)),
      pick("blank.txt", "text/plain", " \n \n"),
      pick("photo.png", "image/png", "png"),
      pick("main.py", "", "print(1)"),
      pick("data.csv", "application/vnd.ms-excel", "a,b"),
    ]);
    expect(result.added.map((f) => [f.name, f.mediaType])).toEqual([
      ["notes.md", "text/markdown"],
      ["big.txt", "text/plain"],
      ["main.py", "text/plain"],
      ["data.csv", "application/vnd.ms-excel"],
    ]);
    expect(result.skipped).toEqual(["blank.txt", "photo.png"]);
    expect(result.cut).toEqual(["big.txt"]);
  });

  it.each([
    ["a.md", "", "text/markdown"],
    ["a.MARKDOWN", "application/octet-stream", "text/markdown"],
    ["a.csv", "", "text/csv"],
    ["a.json", "", "application/json"],
    ["md", "", "text/markdown"],
    ["a.py", "", "text/plain"],
    ["a.py", "text/x-python", "text/x-python"],
  ])("the media type of %s typed %s is %s", (name, type, expected) => expect(projectFileMediaType(name, type)).toBe(expected));

  it("labels the cap as the dialog does", () => {
    expect(formatProjectFileSize(MAX_PROJECT_FILE_BYTES)).toBe("195 KB");
  });
});
