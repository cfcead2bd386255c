import { describe, expect, it } from "vitest";
import { readFolderAttachment, type FolderFile } from "./folder-attachment";
import type { Pacer } from "./pace";

function file(path: string, text = `text of ${path}`, type = ""): FolderFile {
  const name = path.split("/").at(-1)!;
  return { name, type, size: new TextEncoder().encode(text).length, webkitRelativePath: path, text: async () => text };
}

describe("readFolderAttachment", () => {
  it("reads only the file outside skipped and hidden folders", async () => {
    const { attachment, skipped } = await readFolderAttachment([
      file("proj/.env"),
      file("proj/node_modules/x/index.js"),
      file("proj/.git/config"),
      file("proj/.cache/a.ts"),
      file("proj/build/out.js"),
      file("proj/src/a.ts", "let a = 1;"),
      file("proj/logo.png", "png", "image/png"),
    ]);
    expect(attachment).toMatchObject({ kind: "text", name: "proj/ (1 file)", mediaType: "inode/directory", bytes: 10, text: "--- proj/src/a.ts\nlet a = 1;\n" });
    expect(attachment!.id).toMatch(/^att_/);
    expect(skipped).toBe(6);
  });

  it("a folder named like a skipped one is fine as a file name", async () => {
    const { attachment } = await readFolderAttachment([file("proj/build"), file("proj/dist.md")]);
    expect(attachment!.name).toBe("proj/ (2 files)");
  });

  it("reads the first 50 of 60 files in path order", async () => {
    const files = Array.from({ length: 60 }, (_, i) => file(`f/n${String(59 - i).padStart(2, "0")}.txt`, "x"));
    const { attachment, skipped } = await readFolderAttachment(files);
    expect(attachment!.name).toBe("f/ (50 files)");
    expect(attachment!.text!.startsWith("--- f/n00.txt\nx\n--- f/n01.txt\n")).toBe(true);
    expect(attachment!.text).toContain("--- f/n49.txt\n");
    expect(attachment!.text).not.toContain("n50");
    expect(skipped).toBe(10);
  });

  it("keeps a long first file whole and stops there", async () => {
    const long = "y".repeat(150_000);
    const { attachment, skipped } = await readFolderAttachment([file("d/b.txt"), file("d/a.txt", long), file("d/c.txt")]);
    expect(attachment!.text).toBe(`--- d/a.txt\n${long}\n`);
    expect(attachment!.name).toBe("d/ (1 file)");
    expect(skipped).toBe(2);
  });

  it("leaves out files of 200,000 bytes or more", async () => {
    const big = file("d/big.txt", "z".repeat(200_000));
    const { attachment, skipped } = await readFolderAttachment([big, file("d/small.txt", "s")]);
    expect(attachment!.text).toBe("--- d/small.txt\ns\n");
    expect(skipped).toBe(1);
  });

  it("attaches nothing when nothing is readable", async () => {
    expect(await readFolderAttachment([file("d/p.png", "x", "image/png"), file("d/.hidden")])).toEqual({ attachment: null, skipped: 2 });
    expect(await readFolderAttachment([])).toEqual({ attachment: null, skipped: 0 });
  });

  it("uses the file name when no path is known", async () => {
    const bare: FolderFile = { name: "notes.md", type: "", size: 2, text: async () => "hi" };
    expect((await readFolderAttachment([bare])).attachment).toMatchObject({ name: "notes.md/ (1 file)", text: "--- notes.md\nhi\n" });
  });

  it("picks the first 50 of 100,000 files as a full sort would, pausing as it goes", async () => {
    // Names that a plain code-unit sort would order differently from the locale's order.
    const names = ["Beta", "alpha", "Ärger", "zeta", "Zebra", "éclair", "eclair", "10", "9", "b-2", "b_1"];
    const files = Array.from({ length: 100_000 }, (_, i) => {
      const path = `big/${names[i % names.length]}${(i * 7919) % 100_003}.md`;
      return i % 1000 === 5 ? file(`big/node_modules/${i}.md`) : file(path, "x");
    });
    let pauses = 0;
    let steps = 0;
    const pacer: Pacer = { due: () => ++steps % 5000 === 0, pause: async () => void pauses++ };
    const { attachment, skipped } = await readFolderAttachment(files, pacer);
    const expected = files
      .filter((f) => !f.webkitRelativePath!.includes("node_modules"))
      .sort((a, b) => a.webkitRelativePath!.localeCompare(b.webkitRelativePath!))
      .slice(0, 50)
      .map((f) => `--- ${f.webkitRelativePath}\nx\n`);
    expect(attachment!.text).toBe(expected.join(""));
    expect(skipped).toBe(100_000 - 50);
    expect(pauses).toBeGreaterThanOrEqual(19);
  });

  it("counts a file that can no longer be read as skipped", async () => {
    const gone: FolderFile = { ...file("d/a.txt"), text: () => Promise.reject(new Error("NotFoundError")) };
    const { attachment, skipped } = await readFolderAttachment([gone, file("d/b.txt", "b")]);
    expect(attachment).toMatchObject({ name: "d/ (1 file)", text: "--- d/b.txt\nb\n" });
    expect(skipped).toBe(1);
  });
});
