// The on-device models the application can download and run, where their files come from, and the
// server arguments each one needs. Pure tables and functions: nothing here talks to the host or the network.

export type ModelRuntime = "llama-server" | "sd-server" | "llama.rn";
export type FileRole = "main" | "mmproj" | "drafter" | "text-encoder" | "vae";
export type ToolMode = "none" | "router-pass" | "native";

export interface ModelFile {
  role: FileRole;
  /** A bare file name: never contains "/" or "..". */
  filename: string;
  /** The exact size of the finished file; presence checks compare it exactly. */
  bytes: number;
  /** 64 lower-case hex digits as the publisher gives them, or SHA256_NOT_YET_FILLED. */
  sha256: string;
}

export interface ModelCapabilities {
  chat: boolean;
  tools: ToolMode;
  vision: boolean;
  audioIn: boolean;
  speechOut: boolean;
  imageGen: boolean;
  widgets?: true;
}

export interface ModelEntry {
  id: string;
  family: string;
  displayName: string;
  runtime: ModelRuntime;
  files: ModelFile[];
  totalBytes: number;
  licences: string[];
  ramPeakGB: number;
  effectiveRamGB: number;
  contextWindow: number;
  capabilities: ModelCapabilities;
  speed?: { m4TokPerSec: number };
  defaultServerArgs?: string[];
  serverArgs?: string[];
  speculativeServerArgs?: string[];
  notes: string;
}

export interface ModelSource {
  repo: string;
  path: string;
  revision: string;
}

/**
 * Marks a digest that has not been copied from the publisher's file yet. It is deliberately not a
 * well-formed digest: the host refuses to download a file without one before fetching any byte
 * ("no published checksum for <file>; nothing was downloaded"), so an unverifiable file never lands.
 */
export const SHA256_NOT_YET_FILLED = "";

/** The model hub's https address; the host accepts download addresses only below its own copy of it. */
export const MODEL_HUB_URL = "https://huggingface.co";

export const MODEL_CATALOG: Readonly<Record<string, ModelEntry>> = {
  "lfm3-vl-2b": {
    id: "lfm3-vl-2b",
    family: "LFM3-VL",
    displayName: "LFM3-VL 2B",
    runtime: "llama.rn",
    files: [
      { role: "main", filename: "LFM3-VL-2B-QAD-Q4_0.gguf", bytes: 1049615648, sha256: SHA256_NOT_YET_FILLED },
      { role: "mmproj", filename: "mmproj-LFM3-VL-2B-Q8_0.gguf", bytes: 203031872, sha256: SHA256_NOT_YET_FILLED },
    ],
    totalBytes: 1252647520,
    licences: ["liquid/lfm-license"],
    ramPeakGB: 2.2,
    effectiveRamGB: 3,
    contextWindow: 16384,
    capabilities: { chat: true, tools: "router-pass", vision: true, audioIn: false, speechOut: false, imageGen: false },
    defaultServerArgs: [
      "--mmproj", "mmproj-LFM3-VL-2B-Q8_0.gguf",
      "--reasoning", "off",
      "--temp", "0.1",
      "--top-k", "50",
      "--top-p", "1.0",
      "--min-p", "0.0",
      "--repeat-penalty", "1.1",
    ],
    notes:
      "Text, image and video in; text out. No audio: voice pairs it with Apple speech recognition and speech synthesis. Tool calling uses the router pass (not yet scored against the 40-case eval).",
  },
  "gemma-4-e2b": {
    id: "gemma-4-e2b",
    family: "Gemma",
    displayName: "Gemma 4 E2B",
    runtime: "llama-server",
    files: [
      { role: "main", filename: "gemma-4-E2B-it-Q4_0.gguf", bytes: 2841481184, sha256: SHA256_NOT_YET_FILLED },
      { role: "mmproj", filename: "mmproj-gemma-4-E2B-it-Q8_0.gguf", bytes: 557368096, sha256: SHA256_NOT_YET_FILLED },
    ],
    totalBytes: 3398849280,
    licences: ["apache-2.0"],
    ramPeakGB: 4.5,
    effectiveRamGB: 5,
    contextWindow: 8192,
    capabilities: { chat: true, tools: "router-pass", vision: true, audioIn: false, speechOut: false, imageGen: false },
    defaultServerArgs: ["--mmproj", "mmproj-gemma-4-E2B-it-Q8_0.gguf", "--reasoning", "off"],
    notes: "Lightweight Mac chat and photo analysis. Calls use Apple speech for input and output.",
  },
  "nemotron-3.5-bolt-e4b": {
    id: "nemotron-3.5-bolt-e4b",
    family: "Nemotron",
    displayName: "Nemotron 3.5 Bolt E4B",
    runtime: "llama-server",
    files: [
      { role: "main", filename: "Nemotron-3.5-Bolt-E4B-Q4_K_M.gguf", bytes: 6180446208, sha256: SHA256_NOT_YET_FILLED },
      { role: "drafter", filename: "Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf", bytes: 736812096, sha256: SHA256_NOT_YET_FILLED },
      { role: "mmproj", filename: "Nemotron-3.5-Bolt-E4B-mmproj-BF16.gguf", bytes: 991551840, sha256: SHA256_NOT_YET_FILLED },
    ],
    totalBytes: 7908810144,
    licences: ["openmdw-1.1", "apache-2.0"],
    ramPeakGB: 6.75,
    effectiveRamGB: 8.25,
    contextWindow: 65536,
    capabilities: { chat: true, tools: "native", vision: true, audioIn: false, speechOut: false, imageGen: false, widgets: true },
    speed: { m4TokPerSec: 27.7 },
    defaultServerArgs: ["--mmproj", "Nemotron-3.5-Bolt-E4B-mmproj-BF16.gguf"],
    // The model thinks by default; chat turns it off, and it must come after everything else.
    serverArgs: ["--reasoning", "off"],
    speculativeServerArgs: [
      "--spec-draft-model", "Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf",
      "--spec-type", "draft-dflash",
      "--spec-draft-n-max", "7",
      "--spec-draft-ngl", "999",
    ],
    notes:
      "Text and image in; text out (BF16 vision projector). Native tool calls are reliable. Uses NVIDIA's official 360M DFlash drafter (up to 7 proposed tokens per step). Thinks by default, so chat turns thinking off.",
  },
  "flux2-klein-4b": {
    id: "flux2-klein-4b",
    family: "FLUX.2",
    displayName: "FLUX.2 Klein 4B",
    runtime: "sd-server",
    files: [
      { role: "main", filename: "flux-2-klein-4b-Q4_K_M.gguf", bytes: 2604311104, sha256: SHA256_NOT_YET_FILLED },
      { role: "text-encoder", filename: "Qwen3-4B-Q4_K_M.gguf", bytes: 2497280256, sha256: SHA256_NOT_YET_FILLED },
      { role: "vae", filename: "diffusion_pytorch_model.safetensors", bytes: 168120878, sha256: SHA256_NOT_YET_FILLED },
    ],
    totalBytes: 5269712238,
    licences: ["flux-2-non-commercial-license"],
    ramPeakGB: 5.2,
    effectiveRamGB: 6.8,
    contextWindow: 0,
    capabilities: { chat: false, tools: "none", vision: false, audioIn: false, speechOut: false, imageGen: true },
    notes:
      "26 s per 512² image on the reference M4 at 4 steps. The diffusion model, the Qwen3 text encoder and the VAE do not all fit in 16 GB together with the chat models loaded.",
  },
};

const source = (repo: string, path: string): ModelSource => ({ repo, path, revision: "main" });

export const MODEL_SOURCES: Readonly<Record<string, Partial<Record<FileRole, ModelSource>>>> = {
  "lfm3-vl-2b": {
    main: source("LiquidAI/LFM3-VL-2B-GGUF", "LFM3-VL-2B-QAD-Q4_0.gguf"),
    mmproj: source("LiquidAI/LFM3-VL-2B-GGUF", "mmproj-LFM3-VL-2B-Q8_0.gguf"),
  },
  "gemma-4-e2b": {
    main: source("ggml-org/gemma-4-E2B-it-GGUF", "gemma-4-E2B-it-Q4_0.gguf"),
    mmproj: source("ggml-org/gemma-4-E2B-it-GGUF", "mmproj-gemma-4-E2B-it-Q8_0.gguf"),
  },
  "nemotron-3.5-bolt-e4b": {
    main: source("nvidia/NVIDIA-Nemotron-3.5-Bolt-E4B-4GB", "Nemotron-3.5-Bolt-E4B-Q4_K_M.gguf"),
    mmproj: source("nvidia/NVIDIA-Nemotron-3.5-Bolt-E4B-4GB", "Nemotron-3.5-Bolt-E4B-mmproj-BF16.gguf"),
    drafter: source("nvidia/NVIDIA-Nemotron-3.5-Bolt-E4B-4GB-DFlash", "Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf"),
  },
  "flux2-klein-4b": {
    // A community conversion: the publisher ships the diffusion model in its original format only.
    main: source("city96/FLUX.2-klein-4B-GGUF", "flux-2-klein-4b-Q4_K_M.gguf"),
    "text-encoder": source("Qwen/Qwen3-4B-GGUF", "Qwen3-4B-Q4_K_M.gguf"),
    vae: source("black-forest-labs/FLUX.2-klein-4B", "vae/diffusion_pytorch_model.safetensors"),
  },
};

/** The entry of a catalogue id, or null for any other text. */
export function catalogEntry(modelId: string): ModelEntry | null {
  return Object.hasOwn(MODEL_CATALOG, modelId) ? MODEL_CATALOG[modelId] : null;
}

/** The chat models, in catalogue order. */
export function listChatModels(): ModelEntry[] {
  return Object.values(MODEL_CATALOG).filter((entry) => entry.capabilities.chat);
}

export function modelTotalBytes(entry: ModelEntry): number {
  return entry.files.reduce((sum, file) => sum + file.bytes, 0);
}

export interface ServerArgOptions {
  speculativeDecoding?: boolean;
}

/** The chat server's model arguments; `folder` is the model's own folder under the models directory. */
export function buildServerArgs(entry: ModelEntry, folder: string, options: ServerArgOptions = {}): string[] {
  const inFolder = (value: string) => (value.endsWith(".gguf") ? `${folder}/${value}` : value);
  const args = ["-m", `${folder}/${entry.files[0].filename}`];
  for (const value of entry.defaultServerArgs ?? []) args.push(inFolder(value));
  if (options.speculativeDecoding) {
    for (const value of entry.speculativeServerArgs ?? []) args.push(inFolder(value));
  }
  args.push(...(entry.serverArgs ?? []));
  return args;
}

export function getModelSource(modelId: string, role: string): ModelSource | null {
  const sources = Object.hasOwn(MODEL_SOURCES, modelId) ? MODEL_SOURCES[modelId] : undefined;
  if (!sources || !Object.hasOwn(sources, role)) return null;
  return sources[role as FileRole] ?? null;
}

/** The hub address of one file; its path keeps its own "/" separators. */
export function modelDownloadUrl(modelId: string, role: string): string | null {
  const found = getModelSource(modelId, role);
  if (!found) return null;
  return `${MODEL_HUB_URL}/${found.repo}/resolve/${found.revision}/${found.path}`;
}
