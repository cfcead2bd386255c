import { describe, expect, it } from "vitest";
import {
  MODEL_CATALOG,
  MODEL_HUB_URL,
  MODEL_SOURCES,
  SHA256_NOT_YET_FILLED,
  buildServerArgs,
  catalogEntry,
  getModelSource,
  listChatModels,
  modelDownloadUrl,
  modelTotalBytes,
} from "./catalog";

const F = "/m/models/x";

describe("model catalogue", () => {
  it("holds the four models in probe order, keyed by their own ids", () => {
    expect(Object.keys(MODEL_CATALOG)).toEqual(["lfm3-vl-2b", "gemma-4-e2b", "nemotron-3.5-bolt-e4b", "flux2-klein-4b"]);
    for (const [key, entry] of Object.entries(MODEL_CATALOG)) expect(entry.id).toBe(key);
  });

  it("keeps every entry's invariants: total is the sum, main first, unique roles, bare file names", () => {
    for (const entry of Object.values(MODEL_CATALOG)) {
      expect(modelTotalBytes(entry), entry.id).toBe(entry.totalBytes);
      expect(entry.files[0].role, entry.id).toBe("main");
      expect(new Set(entry.files.map((f) => f.role)).size, entry.id).toBe(entry.files.length);
      for (const file of entry.files) {
        expect(file.filename, entry.id).not.toMatch(/\/|\.\./);
        expect(Number.isSafeInteger(file.bytes) && file.bytes > 0, file.filename).toBe(true);
        // Either a published digest or the plain "not filled in" mark, never something in between.
        expect(file.sha256 === SHA256_NOT_YET_FILLED || /^[0-9a-f]{64}$/.test(file.sha256), file.filename).toBe(true);
      }
    }
  });

  it("has a source for every file whose last path component is the file's name", () => {
    for (const entry of Object.values(MODEL_CATALOG)) {
      expect(Object.keys(MODEL_SOURCES[entry.id]).sort()).toEqual(entry.files.map((f) => f.role).sort());
      for (const file of entry.files) {
        const source = getModelSource(entry.id, file.role)!;
        expect(source.revision).toBe("main");
        expect(source.path.split("/").at(-1)).toBe(file.filename);
      }
    }
  });

  it("lists the three chat models in order, never the image model", () => {
    expect(listChatModels().map((e) => e.id)).toEqual(["lfm3-vl-2b", "gemma-4-e2b", "nemotron-3.5-bolt-e4b"]);
  });

  it("finds entries only by real ids", () => {
    expect(catalogEntry("gemma-4-e2b")?.displayName).toBe("Gemma 4 E2B");
    for (const id of ["GEMMA-4-E2B", "toString", "__proto__", ""]) expect(catalogEntry(id)).toBeNull();
  });
});

describe("buildServerArgs", () => {
  const gemmaLine = ["-m", `${F}/gemma-4-E2B-it-Q4_0.gguf`, "--mmproj", `${F}/mmproj-gemma-4-E2B-it-Q8_0.gguf`, "--reasoning", "off"];

  it.each([false, true])("gives gemma the same arguments whatever speculative decoding says (%s)", (on) => {
    expect(buildServerArgs(MODEL_CATALOG["gemma-4-e2b"], F, { speculativeDecoding: on })).toEqual(gemmaLine);
  });

  it("gives nemotron its drafter only with speculative decoding, and ends with reasoning off either way", () => {
    const nemotron = MODEL_CATALOG["nemotron-3.5-bolt-e4b"];
    expect(buildServerArgs(nemotron, F)).toEqual([
      "-m", `${F}/Nemotron-3.5-Bolt-E4B-Q4_K_M.gguf`, "--mmproj", `${F}/Nemotron-3.5-Bolt-E4B-mmproj-BF16.gguf`, "--reasoning", "off",
    ]);
    expect(buildServerArgs(nemotron, F, { speculativeDecoding: true })).toEqual([
      "-m", `${F}/Nemotron-3.5-Bolt-E4B-Q4_K_M.gguf`,
      "--mmproj", `${F}/Nemotron-3.5-Bolt-E4B-mmproj-BF16.gguf`,
      "--spec-draft-model", `${F}/Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf`,
      "--spec-type", "draft-dflash", "--spec-draft-n-max", "7", "--spec-draft-ngl", "999",
      "--reasoning", "off",
    ]);
  });

  it("completes only .gguf values with the folder", () => {
    const args = buildServerArgs(MODEL_CATALOG["lfm3-vl-2b"], F);
    expect(args.slice(0, 4)).toEqual(["-m", `${F}/LFM3-VL-2B-QAD-Q4_0.gguf`, "--mmproj", `${F}/mmproj-LFM3-VL-2B-Q8_0.gguf`]);
    expect(args.slice(4)).toEqual(MODEL_CATALOG["lfm3-vl-2b"].defaultServerArgs!.slice(2));
  });
});

describe("download addresses", () => {
  it("keeps the path's own separators and resolves the main revision", () => {
    expect(modelDownloadUrl("flux2-klein-4b", "vae")).toBe(
      `${MODEL_HUB_URL}/black-forest-labs/FLUX.2-klein-4B/resolve/main/vae/diffusion_pytorch_model.safetensors`,
    );
    expect(modelDownloadUrl("nemotron-3.5-bolt-e4b", "drafter")).toBe(
      `${MODEL_HUB_URL}/nvidia/NVIDIA-Nemotron-3.5-Bolt-E4B-4GB-DFlash/resolve/main/Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf`,
    );
    expect(MODEL_HUB_URL).toMatch(/^https:\/\/[^/]+$/);
  });

  it.each([
    ["gemma-4-e2b", "drafter"],
    ["no-such-model", "main"],
    ["gemma-4-e2b", "constructor"],
    ["__proto__", "main"],
  ])("has no source for %s / %s", (id, role) => {
    expect(getModelSource(id, role)).toBeNull();
    expect(modelDownloadUrl(id, role)).toBeNull();
  });
});
