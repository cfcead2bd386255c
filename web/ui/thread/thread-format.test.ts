import { describe, expect, it } from "vitest";
import { threadCallLength } from "./call-length";
import { imageDownloadName } from "./download-name";
import { engineLabel } from "./engine-labels";

describe("download names of generated images", () => {
  it.each([
    ["three asterisks", "***", "vuri-image.png"],
    ["a plain prompt", "A red fox", "A red fox.png"],
    ["punctuation and slashes removed", "fox/../../etc: a \"red\" one!", "foxetc a red one.png"],
    ["only the first 40 characters", `${"a".repeat(39)}bcdef`, `${"a".repeat(39)}b.png`],
    ["trimmed after removal", "  ...hello...  ", "hello.png"],
    ["letters of other scripts kept", "Ренард_ü-1", "Ренард_ü-1.png"],
    ["blank prompt", "   ", "vuri-image.png"],
  ])("%s", (_name, prompt, name) => {
    expect(imageDownloadName(prompt)).toBe(name);
  });
});

describe("engine labels", () => {
  it.each([
    ["on-device", "On this device"],
    ["cloud", "Cloud"],
  ])("%s reads %s", (label, text) => {
    expect(engineLabel(label)).toBe(text);
  });
});

describe("call lengths under a message", () => {
  it.each([
    [0, "0 s"],
    [42_000, "42 s"],
    [59_400, "59 s"],
    [59_600, "1:00"],
    [60_000, "1:00"],
    [65_000, "1:05"],
    [187_000, "3:07"],
    [3_725_000, "62:05"],
  ])("%d ms reads %s", (ms, text) => {
    expect(threadCallLength(ms)).toBe(text);
  });
});
