import { describe, expect, it } from "vitest";
import {
  addArtifactVersion,
  ArtifactError,
  createArtifact,
  isValidArtifact,
  latestVersion,
  sortArtifacts,
  titleFromText,
  validateArtifactInput,
  type Artifact,
} from "./artifacts";

function thrown(fn: () => unknown): unknown {
  try {
    fn();
  } catch (error) {
    return error;
  }
  throw new Error("expected a throw");
}

describe("validateArtifactInput", () => {
  it.each([
    ["   ", "text", "An artifact needs a title."],
    ["", "", "An artifact needs a title."],
    ["Title", " \n\t ", "There is nothing to save."],
    ["Title", "x".repeat(100_001), "That is too long to save (limit 100,000 characters)."],
    ["Title", "x".repeat(100_000) + " ", "That is too long to save (limit 100,000 characters)."],
  ])("refuses title %j with its message", (title, content, message) => {
    const error = thrown(() => validateArtifactInput(title, content));
    expect(error).toBeInstanceOf(ArtifactError);
    expect((error as Error).message).toBe(message);
  });

  it("accepts exactly 100,000 characters and trims and shortens the title", () => {
    expect(validateArtifactInput(`  ${"t".repeat(150)}  `, "x".repeat(100_000))).toBe("t".repeat(100));
  });

  it("never cuts a title inside a surrogate pair", () => {
    const title = "a".repeat(99) + "😀" + "b";
    expect(validateArtifactInput(title, "x")).toBe("a".repeat(99));
  });
});

describe("versions", () => {
  const base = () => createArtifact({ title: " Plan ", kind: "markdown", content: "  v1  " }, 1000);

  it("creates one version with the content as given", () => {
    const a = base();
    expect(a.id).toMatch(/^art_[0-9a-f]{16}$/);
    expect(a).toMatchObject({ title: "Plan", kind: "markdown", createdAt: 1000, updatedAt: 1000 });
    expect(a.versions).toEqual([{ version: 1, content: "  v1  ", createdAt: 1000 }]);
    expect(createArtifact({ title: "x", kind: "code", content: "y" }).id).not.toBe(a.id);
  });

  it("returns the same record for an identical save, and changes only the title when only it differs", () => {
    const a = base();
    expect(addArtifactVersion(a, "  v1  ", "Plan", 2000)).toBe(a);
    const renamed = addArtifactVersion(a, "  v1  ", "  New name ", 2000);
    expect(renamed).toMatchObject({ title: "New name", updatedAt: 2000 });
    expect(renamed.versions).toBe(a.versions);
    expect(a.title).toBe("Plan");
  });

  it("appends a numbered version, and restoring an old one appends it again", () => {
    const a = base();
    const b = addArtifactVersion(a, "v2", undefined, 2000);
    const restored = addArtifactVersion(b, "  v1  ", undefined, 3000);
    expect(restored.versions.map((v) => [v.version, v.content, v.createdAt])).toEqual([
      [1, "  v1  ", 1000],
      [2, "v2", 2000],
      [3, "  v1  ", 3000],
    ]);
    expect(restored.updatedAt).toBe(3000);
    expect(latestVersion(restored).version).toBe(3);
    expect(a.versions).toHaveLength(1);
  });

  it("keeps the last 30 versions and numbers on from the latest", () => {
    let a = base();
    for (let n = 2; n <= 31; n++) a = addArtifactVersion(a, `v${n}`, undefined, n);
    expect(a.versions).toHaveLength(30);
    expect(a.versions[0].version).toBe(2);
    expect(latestVersion(a).version).toBe(31);
    a = addArtifactVersion(a, "v32", undefined, 32);
    expect(a.versions.map((v) => v.version)).toEqual(Array.from({ length: 30 }, (_, i) => i + 3));
  });

  it("validates before any change", () => {
    const a = base();
    expect(() => addArtifactVersion(a, "new", "  ")).toThrow(ArtifactError);
    expect(() => addArtifactVersion(a, "   ")).toThrow("There is nothing to save.");
    expect(a.versions).toHaveLength(1);
  });

  it("sorts newest change first without touching the input", () => {
    const list = [1, 3, 2].map((t) => ({ ...base(), id: `art_${t}`, updatedAt: t }));
    expect(sortArtifacts(list).map((a) => a.updatedAt)).toEqual([3, 2, 1]);
    expect(list.map((a) => a.updatedAt)).toEqual([1, 3, 2]);
  });
});

describe("titleFromText", () => {
  it.each([
    ["Intro line\n\n## The *Real* Title ##\nbody", undefined, "The Real Title"],
    ["\n  **Summary** of the plan\nmore", "Saved reply", "Summary of the plan"],
    ["***", "Saved reply", "Saved reply"],
    ["", undefined, "Untitled"],
    ["#hashtag first\n# Heading", undefined, "Heading"],
    ["> `quoted` _text_", undefined, "quoted text"],
    ["x".repeat(120), undefined, "x".repeat(100)],
  ])("%j gives %j", (text, fallback, title) => {
    expect(titleFromText(text, fallback)).toBe(title);
  });
});

describe("isValidArtifact", () => {
  const good: Artifact = { id: "art_1", title: "T", kind: "html", versions: [{ version: 1, content: "x", createdAt: 1 }], createdAt: 1, updatedAt: 1 };
  it.each([
    [good, true],
    [{ ...good, kind: "code" }, true],
    [{ ...good, kind: "pdf" }, false],
    [{ ...good, versions: [] }, false],
    [{ ...good, versions: [{ version: "1", content: "x" }] }, false],
    [{ ...good, versions: [{ version: 1, content: 5 }] }, false],
    [{ ...good, versions: [null] }, false],
    [{ ...good, id: 7 }, false],
    [{ ...good, title: undefined }, false],
    [null, false],
    ["art", false],
  ])("%j is %s", (value, valid) => {
    expect(isValidArtifact(value)).toBe(valid);
  });
});
