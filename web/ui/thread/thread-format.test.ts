import { describe, expect, it } from "vitest";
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
