import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellInternals } from "@/bridge/host";
import { isModelPresent } from "./model-files";
import {
  DAMAGED_MODEL_TEXT,
  generateLocalImage,
  getLoadedChatModel,
  isChatServerHealthy,
  isDesktopShell,
  isImageServerUp,
  portOf,
  startChatServer,
  startImageServer,
} from "./local-servers";

interface Received {
  method: string;
  path: string;
  headers: IncomingMessage["headers"];
  body: string;
}

type Handler = (req: IncomingMessage, res: ServerResponse) => void;

const servers: { close(): Promise<void> }[] = [];

/** A loopback server of the test's own; `url` has no trailing "/". Every request is recorded. */
async function loopback(handler: Handler) {
  const received: Received[] = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (part) => (body += part));
    req.on("end", () => {
      received.push({ method: req.method!, path: req.url!, headers: req.headers, body });
      handler(req, res);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const handle = {
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
  servers.push(handle);
  return { url, received, ...handle };
}

const answer = (status: number, body: unknown, type = "application/json"): Handler => (_req, res) => {
  res.writeHead(status, { "content-type": type });
  res.end(typeof body === "string" ? body : JSON.stringify(body));
};
const hang: Handler = () => {};

/** A loopback port with nothing listening on it. */
async function closedPort() {
  const server = await loopback(hang);
  await server.close();
  return server.url;
}

afterEach(async () => {
  for (const server of servers.splice(0)) await server.close();
});

describe("chat server health", () => {
  it.each([
    [200, true],
    [204, true],
    [503, false],
    [404, false],
  ])("answers %i as %s", async (status, healthy) => {
    const server = await loopback(answer(status, { status: "ok" }));
    expect(await isChatServerHealthy(`${server.url}/v1`)).toBe(healthy);
  });

  it.each([
    ["/v1", "/health"],
    ["/v1/", "/health"],
    ["", "/health"],
    ["/api/v1/v1", "/api/v1/health"],
  ])("asks base%s for %s", async (suffix, path) => {
    const server = await loopback(answer(200, {}));
    await isChatServerHealthy(`${server.url}${suffix}`);
    expect(server.received.map((r) => [r.method, r.path])).toEqual([["GET", path]]);
  });

  it("counts a hung request and a closed port as not healthy", async () => {
    const hung = await loopback(hang);
    expect(await isChatServerHealthy(`${hung.url}/v1`)).toBe(false);
    expect(hung.received).toHaveLength(1);
    expect(await isChatServerHealthy(`${await closedPort()}/v1`)).toBe(false);
  });
});

describe("loaded chat model probe", () => {
  const gemmaPath = "/Users/me/models/gemma-4-e2b/gemma-4-E2B-it-Q4_0.gguf";

  it.each([
    ["a data id that ends in the main file", 200, { data: [{ id: gemmaPath }] }, "gemma-4-e2b"],
    ["a models entry named by its id", 200, { models: [{ model: "gemma-4-e2b" }] }, "gemma-4-e2b"],
    ["either list, entries without the field skipped", 200, { models: [{}], data: [{ x: 1 }, { id: "nemotron-3.5-bolt-e4b" }] }, "nemotron-3.5-bolt-e4b"],
    ["several names: the first catalogue entry wins", 200, { data: [{ id: "gemma-4-e2b" }, { id: "lfm3-vl-2b" }] }, "lfm3-vl-2b"],
    ["an error status with a usable body", 500, { data: [{ id: "gemma-4-e2b" }] }, "gemma-4-e2b"],
    ["no catalogue model", 200, { data: [{ id: "llama-3-8b.gguf" }], models: [{ model: "gemma" }] }, null],
    ["an id that only contains a model id", 200, { data: [{ id: "gemma-4-e2b-finetune" }] }, null],
    ["lists of the wrong type", 200, { data: { id: "gemma-4-e2b" }, models: "gemma-4-e2b" }, null],
    ["a body that is not JSON", 200, "<html>gemma-4-e2b</html>", null],
  ])("%s", async (_case, status, body, expected) => {
    const server = await loopback(answer(status, body));
    expect(await getLoadedChatModel(`${server.url}/v1`)).toBe(expected);
    expect(server.received.map((r) => r.path)).toEqual(["/v1/models"]);
  });

  it("strips one trailing slash from the base address", async () => {
    const server = await loopback(answer(200, { data: [] }));
    await getLoadedChatModel(`${server.url}/v1/`);
    await getLoadedChatModel(`${server.url}/v1//`);
    expect(server.received.map((r) => r.path)).toEqual(["/v1/models", "/v1//models"]);
  });

  it("answers null for a hung request and a closed port", async () => {
    const hung = await loopback(hang);
    expect(await getLoadedChatModel(`${hung.url}/v1`)).toBeNull();
    expect(await getLoadedChatModel(`${await closedPort()}/v1`)).toBeNull();
  });
});

describe("portOf", () => {
  it.each([
    ["http://127.0.0.1:8080/v1", "8080"],
    ["http://127.0.0.1:80/v1", "80"],
    ["http://127.0.0.1/v1", null],
    ["http://localhost", null],
    ["http://[::1]:9000/v1", "9000"],
    ["http://[::1]/v1", null],
    ["http://user:secret@host:7/x", "7"],
    ["http://host/v1:99", null],
    ["not a url", null],
  ])("%s → %s", (address, port) => {
    expect(portOf(address)).toBe(port);
  });
});

describe("local image generation", () => {
  const png = "iVBORw0KGgo=";

  it("posts the fixed request and answers a data URL", async () => {
    const server = await loopback(answer(200, { images: [png, "second"] }));
    expect(await generateLocalImage('a "red" fox', undefined, server.url)).toBe(`data:image/png;base64,${png}`);
    const [request] = server.received;
    expect([request.method, request.path, request.headers["content-type"]]).toEqual(["POST", "/sdapi/v1/txt2img", "application/json"]);
    expect(JSON.parse(request.body)).toStrictEqual({ prompt: 'a "red" fox', steps: 4, cfg_scale: 1, width: 512, height: 512, seed: -1 });
  });

  it("passes a data URL through unchanged", async () => {
    const server = await loopback(answer(200, { images: [`data:image/webp;base64,${png}`] }));
    expect(await generateLocalImage("x", undefined, server.url)).toBe(`data:image/webp;base64,${png}`);
  });

  it.each([
    ["the server's error text", 500, { error: "out of memory" }, "out of memory"],
    ["the error text of a 2xx answer without images", 200, { error: "no model loaded" }, "no model loaded"],
    ["the message beside the real server's error code", 500, { error: "server_error", message: "txt2img failed: out of memory" }, "txt2img failed: out of memory"],
    ["an empty images list", 200, { images: [] }, "image generation failed (HTTP 200)"],
    ["images of the wrong type", 200, { images: [42] }, "image generation failed (HTTP 200)"],
    ["an error status despite images", 503, { images: [png] }, "image generation failed (HTTP 503)"],
    ["an unreadable body", 502, "Bad Gateway", "image generation failed (HTTP 502)"],
    ["a JSON value that is not an object", 500, "null", "image generation failed (HTTP 500)"],
    ["an empty error text", 500, { error: "" }, "image generation failed (HTTP 500)"],
  ])("fails with %s", async (_case, status, body, message) => {
    const server = await loopback(answer(status, body));
    await expect(generateLocalImage("x", undefined, server.url)).rejects.toThrow(new Error(message));
  });

  it("is cancelled by its abort signal only", async () => {
    const server = await loopback(hang);
    const abort = new AbortController();
    const pending = generateLocalImage("slow", abort.signal, server.url);
    // Longer than the probes' limit: generation has none of its own.
    await new Promise((done) => setTimeout(done, 1700));
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(server.received).toHaveLength(1);
  });
});

describe("outside the desktop shell", () => {
  it("answers the browser's sentences and neutral values", async () => {
    expect(isDesktopShell()).toBe(false);
    const nothing = await closedPort();
    expect(await startChatServer(`${nothing}/v1`, "gemma-4-e2b")).toStrictEqual({
      ok: false,
      message: "Start llama-server yourself, or open the Morvo AI app.",
    });
    expect(await startImageServer({ serverUrl: nothing })).toStrictEqual({
      ok: false,
      message: "Image generation runs in the Morvo AI app.",
    });
    expect(await isModelPresent("gemma-4-e2b")).toBe(true);
    expect(await isImageServerUp(nothing)).toBe(false);
  });

  it("still reports an image server that already answers", async () => {
    const server = await loopback(answer(200, { samples_format: "png" }));
    expect(await startImageServer({ serverUrl: server.url })).toStrictEqual({ ok: true });
    expect(server.received.map((r) => r.path)).toEqual(["/sdapi/v1/options"]);
  });
});

// Host answers the real host cannot be made to give (a failing stop), through a stand-in internals object.
describe("start failures", () => {
  const scope = globalThis as { window?: { __MORVO_INTERNALS__?: ShellInternals } };

  function fakeHost(failing: Record<string, string>) {
    const calls: [string, Record<string, unknown>][] = [];
    scope.window = {
      __MORVO_INTERNALS__: {
        async invoke(cmd, args = {}) {
          calls.push([cmd, args]);
          if (cmd in failing) throw failing[cmd];
          if (cmd === "default_dirs") return ["/rt", "/models"];
          return null;
        },
        listen: async () => 1,
        unlisten: async () => {},
        Channel: class {} as unknown as ShellInternals["Channel"],
      },
    };
    return calls;
  }
  afterEach(() => {
    delete scope.window;
  });

  it("starts the chat server although the image server could not be stopped", async () => {
    const calls = fakeHost({ stop_sidecar: "poisoned lock: another task failed inside" });
    const result = await startChatServer(`${await closedPort()}/v1`, "gemma-4-e2b", false, { rounds: 1, waitMs: 0 });
    expect(result.message).toMatch(/^llama-server did not become ready\. /);
    expect(calls.map(([cmd, args]) => [cmd, args.name])).toEqual([
      ["default_dirs", undefined],
      ["stop_sidecar", "sd"],
      ["start_sidecar", "llama"],
      ["sidecar_ended", "llama"],
    ]);
  });

  it("stops waiting as soon as the host says the server ended, and says why with its last lines", async () => {
    const calls = fakeHost({});
    const scopeHost = scope.window!.__MORVO_INTERNALS__!;
    const plain = scopeHost.invoke;
    let asked = 0;
    scopeHost.invoke = async (cmd, args = {}) => {
      if (cmd !== "sidecar_ended") return plain(cmd, args);
      asked += 1;
      calls.push([cmd, args]);
      return asked < 3 ? null : "exit code 1\nclip_init: failed to load CLIP model";
    };
    const result = await startChatServer(`${await closedPort()}/v1`, "gemma-4-e2b", false, { rounds: 90, waitMs: 0 });
    expect(result).toStrictEqual({
      ok: false,
      message: "llama-server stopped before it was ready, with exit code 1\nclip_init: failed to load CLIP model",
    });
    expect(asked).toBe(3);
  });

  it.each([
    ["bad magic", "exit code 1\ngguf_init_from_file_impl: invalid magic characters: 'XXXX', expected 'GGUF'\nllama_model_load: error loading model"],
    ["bad magic, as the reader of this build says it", "exit code 1\n0.00.032.512 E gguf_init_from_reader: invalid magic characters: 'XXXX', expected 'GGUF'\n0.00.039.836 E srv  server_run_i: exiting due to model loading error"],
    ["absurd tensor count", "exit code 1\ngguf_init_from_file_impl: number of tensors is 4294967295 which is too large\nmain: exiting due to model loading error"],
    ["a truncated file", "exit code 1\nllama_model_load: error loading model: tensor 'blk.3.ffn_up.weight' data is not within the file bounds, model is corrupted or incomplete"],
  ])("says the model file is damaged for %s, and keeps the server's lines out of the message", async (_name, lines) => {
    fakeHost({});
    const scopeHost = scope.window!.__MORVO_INTERNALS__!;
    const plain = scopeHost.invoke;
    scopeHost.invoke = async (cmd, args = {}) => (cmd === "sidecar_ended" ? lines : plain(cmd, args));
    const logged = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const result = await startChatServer(`${await closedPort()}/v1`, "gemma-4-e2b", false, { rounds: 90, waitMs: 0 });
      expect(result).toStrictEqual({ ok: false, message: DAMAGED_MODEL_TEXT, damaged: true });
      expect(logged.mock.calls.flat().join("\n")).toContain(lines.split("\n")[1]);
    } finally {
      logged.mockRestore();
    }
  });

  it("passes the host's refusal to start through as the message", async () => {
    fakeHost({ start_sidecar: "Model file missing: /models/gemma-4-e2b/x.gguf. Download it." });
    expect(await startChatServer("http://127.0.0.1:1/v1", "gemma-4-e2b")).toStrictEqual({
      ok: false,
      message: "Model file missing: /models/gemma-4-e2b/x.gguf. Download it.",
    });
  });

  it("does not start the image server when the chat server could not be stopped", async () => {
    const calls = fakeHost({ stop_sidecar: "poisoned lock: another task failed inside" });
    expect(await startImageServer({ serverUrl: await closedPort() })).toStrictEqual({
      ok: false,
      message: "poisoned lock: another task failed inside",
    });
    expect(calls.map(([cmd]) => cmd)).toEqual(["default_dirs", "stop_sidecar"]);
  });

  it("refuses a model the catalogue does not know before asking the host", async () => {
    const calls = fakeHost({});
    expect(await startChatServer("http://127.0.0.1:1/v1", "gpt-oss")).toStrictEqual({ ok: false, message: "Unknown model gpt-oss." });
    expect(calls).toEqual([]);
  });
});
