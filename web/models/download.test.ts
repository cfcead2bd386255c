import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostEvent, ShellInternals } from "@/bridge/host";
import { MODEL_CATALOG, modelDownloadUrl } from "./catalog";
import { cancelModelDownload, downloadModel, formatGigabytes, type DownloadProgress } from "./download";

vi.mock("./catalog", async (importOriginal) => {
  const original = await importOriginal<typeof import("./catalog")>();
  return { ...original, modelDownloadUrl: vi.fn(original.modelDownloadUrl) };
});

const MODEL = "gemma-4-e2b";
const [MAIN, MMPROJ] = MODEL_CATALOG[MODEL].files;
const TOTAL = MODEL_CATALOG[MODEL].totalBytes;
const DIR = `/data/models/${MODEL}`;

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;

// Stands in for the internals object the desktop shell injects: answers commands through `answer`,
// records every call and keeps the event listeners so a test can emit progress.
function installShell(answer: Answer) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<number, { event: string; handler: (event: HostEvent<unknown>) => void }>();
  let nextId = 1;
  const internals: ShellInternals = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      if (cmd === "default_dirs") return ["/data/runtime", "/data/models"];
      return answer(cmd, args);
    },
    listen: async (event, handler) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten: async (_event, id) => {
      listeners.delete(id);
    },
    Channel: class {} as unknown as ShellInternals["Channel"],
  };
  (globalThis as { window?: unknown }).window = { __MORVO_INTERNALS__: internals };
  const emit = (payload: { id: string; filename: string; received: number }) => {
    for (const [id, listener] of listeners)
      if (listener.event === "model-download-progress") listener.handler({ event: listener.event, id, payload });
  };
  const downloads = () => calls.filter((call) => call.cmd === "model_download_file").map((call) => call.args);
  return { calls, listeners, emit, downloads };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
  vi.mocked(modelDownloadUrl).mockClear();
});

describe("downloadModel", () => {
  let reports: DownloadProgress[];
  const onProgress = (progress: DownloadProgress) => reports.push(progress);
  beforeEach(() => {
    reports = [];
  });

  it("counts files already present, adds each event of its own id, and each finished file", async () => {
    let listeningDuringDownload = 0;
    const shell = installShell((cmd, args) => {
      if (cmd === "model_files_present") return [true, false];
      if (cmd === "model_download_file") {
        listeningDuringDownload = shell.listeners.size;
        shell.emit({ id: MODEL, filename: MMPROJ.filename, received: 1000 });
        shell.emit({ id: "another-model", filename: "x.gguf", received: 5 });
        shell.emit({ id: MODEL, filename: MMPROJ.filename, received: 250_000 });
        return null;
      }
      throw `unexpected ${cmd}`;
    });

    await downloadModel(MODEL, onProgress);

    expect(shell.calls.find((call) => call.cmd === "model_files_present")?.args).toEqual({
      dir: DIR,
      files: [
        { filename: MAIN.filename, bytes: MAIN.bytes },
        { filename: MMPROJ.filename, bytes: MMPROJ.bytes },
      ],
    });
    expect(shell.downloads()).toEqual([
      {
        id: MODEL,
        url: modelDownloadUrl(MODEL, "mmproj"),
        dir: DIR,
        filename: MMPROJ.filename,
        bytes: MMPROJ.bytes,
        sha256: MMPROJ.sha256,
      },
    ]);
    expect(reports).toEqual([
      { received: MAIN.bytes, total: TOTAL },
      { received: MAIN.bytes + 1000, total: TOTAL },
      { received: MAIN.bytes + 250_000, total: TOTAL },
      { received: TOTAL, total: TOTAL },
    ]);
    expect(listeningDuringDownload).toBe(1);
    expect(shell.listeners.size).toBe(0);
  });

  it("fetches the missing files one after another in catalogue order", async () => {
    let running = 0;
    let overlapped = false;
    const shell = installShell(async (cmd) => {
      if (cmd === "model_files_present") return [false, false];
      running++;
      overlapped ||= running > 1;
      await new Promise((resolve) => setTimeout(resolve, 5));
      running--;
      return null;
    });

    await downloadModel(MODEL, onProgress);

    expect(shell.downloads().map((args) => args.filename)).toEqual([MAIN.filename, MMPROJ.filename]);
    expect(overlapped).toBe(false);
    expect(reports).toEqual([
      { received: 0, total: TOTAL },
      { received: MAIN.bytes, total: TOTAL },
      { received: TOTAL, total: TOTAL },
    ]);
  });

  it("asks for nothing when every file is in place", async () => {
    const shell = installShell((cmd) => (cmd === "model_files_present" ? [true, true] : null));
    await downloadModel(MODEL, onProgress);
    expect(shell.downloads()).toEqual([]);
    expect(reports).toEqual([{ received: TOTAL, total: TOTAL }]);
    expect(shell.listeners.size).toBe(0);
  });

  it.each(["download failed: HTTP 404 Not Found", "cancelled"])(
    "stops at the first failing file with its text unchanged: %s",
    async (text) => {
      const shell = installShell((cmd) => {
        if (cmd === "model_files_present") return [false, false];
        throw text;
      });
      await expect(downloadModel(MODEL, onProgress)).rejects.toBe(text);
      expect(shell.downloads().map((args) => args.filename)).toEqual([MAIN.filename]);
      expect(shell.listeners.size).toBe(0);
    },
  );

  it("fails before fetching a file that has no download source", async () => {
    vi.mocked(modelDownloadUrl).mockImplementation((_id, role) => (role === "mmproj" ? null : "https://hub/x"));
    const shell = installShell((cmd) => (cmd === "model_files_present" ? [true, false] : null));
    await expect(downloadModel(MODEL, onProgress)).rejects.toBe(`No download source for ${MMPROJ.filename}`);
    expect(shell.downloads()).toEqual([]);
    expect(shell.listeners.size).toBe(0);
  });
});

describe("cancelModelDownload", () => {
  it("marks the model's download id as cancelled", async () => {
    const shell = installShell(() => null);
    await cancelModelDownload(MODEL);
    expect(shell.calls).toEqual([{ cmd: "model_download_cancel", args: { id: MODEL } }]);
  });
});

describe("formatGigabytes", () => {
  it.each([
    [7_908_810_144, "7.9 GB"],
    [0, "0.0 GB"],
    [3_398_849_280, "3.4 GB"],
    [1_252_647_520, "1.3 GB"],
    [5_269_712_238, "5.3 GB"],
    [999_999_999, "1.0 GB"],
    [12_000_000_000, "12.0 GB"],
  ])("%d bytes show as %s", (bytes, text) => {
    expect(formatGigabytes(bytes)).toBe(text);
  });
});
