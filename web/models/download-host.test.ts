// downloadModel and cancelModelDownload driving the real host commands (morvo-dispatch) against the
// scripted loopback HTTPS server of the host tests. The catalogue entry is a small one of the test's own,
// so that whole files, progress, cancel and resume go through in a moment.
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import type { ModelEntry } from "./catalog";
import { cancelModelDownload, downloadModel, type DownloadProgress } from "./download";
import { DownloadServer } from "./testing/download-server";

const fixture = vi.hoisted(() => ({ entry: null as unknown, base: "" }));

vi.mock("./catalog", async (importOriginal) => {
  const original = await importOriginal<typeof import("./catalog")>();
  return {
    ...original,
    catalogEntry: (id: string) => ((fixture.entry as ModelEntry | null)?.id === id ? fixture.entry : null),
    modelDownloadUrl: (id: string, role: string) => {
      const file = (fixture.entry as ModelEntry).files.find((f) => f.role === role);
      return file ? `${fixture.base}/org/${id}/resolve/main/${file.filename}` : null;
    },
  };
});

const MODEL = "tiny-model";

let server: DownloadServer;
let bridge: DispatchBridge;
let root: string;
let served: { filename: string; content: Buffer; path: string }[];
const modelFolder = () => join(root, "models", MODEL);

beforeAll(async () => {
  server = await DownloadServer.start();
  root = mkdtempSync(join(tmpdir(), "download-host-"));
  // The development layout picks the first root holding the chat server program: make it this one.
  mkdirSync(join(root, "runtime", "llama"), { recursive: true });
  writeFileSync(join(root, "runtime", "llama", "llama-server"), "");
  bridge = installDispatchBridge(globalThis, {
    env: {
      VURI_ROOT: root,
      MORVO_MODEL_HUB_URL: server.base,
      MORVO_TEST_CA_FILE: server.ca,
      no_proxy: "127.0.0.1,localhost",
      NO_PROXY: "127.0.0.1,localhost",
    },
  });
});

afterAll(async () => {
  await bridge?.close();
  server?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

beforeEach(async () => {
  rmSync(join(root, "models"), { recursive: true, force: true });
  served = [
    { filename: "tiny-main.gguf", content: randomBytes(400_000), path: "" },
    { filename: "tiny-mmproj.gguf", content: randomBytes(150_000), path: "" },
  ];
  for (const file of served) {
    file.path = join(root, file.filename);
    writeFileSync(file.path, file.content);
    await server.route(`/org/${MODEL}/resolve/main/${file.filename}`, { file: file.path });
  }
  fixture.base = server.base;
  fixture.entry = {
    id: MODEL,
    files: served.map((file, i) => ({
      role: i === 0 ? "main" : "mmproj",
      filename: file.filename,
      bytes: file.content.length,
      sha256: createHash("sha256").update(file.content).digest("hex"),
    })),
    totalBytes: served.reduce((sum, file) => sum + file.content.length, 0),
  };
  await server.command({ op: "reset" });
});

afterEach(() => {
  fixture.entry = null;
});

const total = () => served.reduce((sum, file) => sum + file.content.length, 0);

describe("downloadModel through the host", () => {
  it("puts every file in place and reports a running total that ends at the model's size", async () => {
    await server.route(`/org/${MODEL}/resolve/main/${served[0].filename}`, {
      file: served[0].path,
      chunk: 16384,
      delayMs: 25,
    });
    const reports: DownloadProgress[] = [];
    await downloadModel(MODEL, (progress) => reports.push(progress));

    for (const file of served) expect(readFileSync(join(modelFolder(), file.filename)).equals(file.content)).toBe(true);
    expect(reports[0]).toEqual({ received: 0, total: total() });
    expect(reports.at(-1)).toEqual({ received: total(), total: total() });
    // At least one report came from the host's progress events while the slow first file arrived.
    expect(reports.some((r) => r.received > 0 && r.received < served[0].content.length)).toBe(true);
    for (let i = 1; i < reports.length; i++) expect(reports[i].received).toBeGreaterThanOrEqual(reports[i - 1].received);
  });

  it("stops on a cancel, keeps the partial file and resumes from it next time", async () => {
    const first = served[0];
    await server.route(`/org/${MODEL}/resolve/main/${first.filename}`, { file: first.path, chunk: 8192, delayMs: 40 });
    let cancelSent = false;
    const running = downloadModel(MODEL, (progress) => {
      if (!cancelSent && progress.received > 0) {
        cancelSent = true;
        void cancelModelDownload(MODEL);
      }
    });
    await expect(running).rejects.toBe("cancelled");

    const part = join(modelFolder(), `${first.filename}.part`);
    const kept = statSync(part).size;
    expect(kept).toBeGreaterThan(0);
    expect(kept).toBeLessThan(first.content.length);
    expect(existsSync(join(modelFolder(), served[1].filename))).toBe(false);

    await server.route(`/org/${MODEL}/resolve/main/${first.filename}`, { file: first.path });
    await downloadModel(MODEL, () => {});
    expect(readFileSync(join(modelFolder(), first.filename)).equals(first.content)).toBe(true);
    const requests = await server.requests();
    expect(requests.filter((r) => r.path.endsWith(first.filename)).map((r) => r.range)).toEqual([null, `bytes=${kept}-`]);
  });

  it("passes the host's failure text on unchanged and fetches nothing after it", async () => {
    await server.route(`/org/${MODEL}/resolve/main/${served[0].filename}`, { status: 404 });
    await expect(downloadModel(MODEL, () => {})).rejects.toBe("download failed: HTTP 404 Not Found");
    expect((await server.requests()).map((r) => r.path)).toEqual([`/org/${MODEL}/resolve/main/${served[0].filename}`]);
  });

  it("skips files already in place and refuses a file that neither the catalogue nor the hub gives a digest for", async () => {
    mkdirSync(modelFolder(), { recursive: true });
    writeFileSync(join(modelFolder(), served[0].filename), served[0].content);
    (fixture.entry as ModelEntry).files[1].sha256 = "";
    await expect(downloadModel(MODEL, () => {})).rejects.toBe(
      `no published checksum for ${served[1].filename}; nothing was downloaded`,
    );
    // The hub was asked (its answer carries no digest) and nothing of the body was kept.
    expect((await server.requests()).map((r) => r.path)).toEqual([`/org/${MODEL}/resolve/main/${served[1].filename}`]);
    expect(existsSync(join(modelFolder(), `${served[1].filename}.part`))).toBe(false);
  });

  it("takes the hub's digest from its headers when the catalogue has none", async () => {
    const file = served[0];
    (fixture.entry as ModelEntry).files[0].sha256 = "";
    const digest = createHash("sha256").update(file.content).digest("hex");
    await server.route(`/org/${MODEL}/resolve/main/${file.filename}`, {
      file: file.path,
      headers: { "X-Linked-ETag": `"${digest}"`, "X-Linked-Size": String(file.content.length) },
    });
    await downloadModel(MODEL, () => {});
    expect(readFileSync(join(modelFolder(), file.filename)).equals(file.content)).toBe(true);
  });

  // The host forgets a cancel that comes while a file's digest is computed or between files; the page
  // must not start the next file anyway.
  // The first report at the first file's full size is the host's last event, sent before it computes the
  // digest; the second is the page's own once the command has answered.
  it.each([
    ["while the first file's digest is computed", 1],
    ["between the files", 2],
  ])("a cancel %s ends with cancelled and asks nothing for the next file", async (_when, atReport) => {
    let cancelSent = false;
    let atFullSize = 0;
    const running = downloadModel(MODEL, (progress) => {
      if (progress.received === served[0].content.length) atFullSize += 1;
      if (!cancelSent && atFullSize === atReport) {
        cancelSent = true;
        void cancelModelDownload(MODEL);
      }
    });
    await expect(running).rejects.toBe("cancelled");
    expect(cancelSent).toBe(true);
    expect(readFileSync(join(modelFolder(), served[0].filename)).equals(served[0].content)).toBe(true);
    expect((await server.requests()).map((r) => r.path)).toEqual([`/org/${MODEL}/resolve/main/${served[0].filename}`]);

    // The remembered cancel goes once a new download starts: it fetches only what is missing.
    await downloadModel(MODEL, () => {});
    expect(readFileSync(join(modelFolder(), served[1].filename)).equals(served[1].content)).toBe(true);
    expect((await server.requests()).map((r) => r.path)).toEqual([
      `/org/${MODEL}/resolve/main/${served[0].filename}`,
      `/org/${MODEL}/resolve/main/${served[1].filename}`,
    ]);
  });
});
