// The chat and image server stand-ins, started as the host starts them: real command lines, real sockets.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const programs = { llama: join(here, "..", "llama-server"), sd: join(here, "..", "sd-server") };
const running = [];
let scratch;

beforeAll(() => {
  scratch = mkdtempSync(join(tmpdir(), "model-servers-"));
  // Like the real server, the stand-in will not start without the model files it is given.
  mkdirSync(join(scratch, "models", "gemma-4-e2b"), { recursive: true });
  for (const file of ["gemma-4-E2B-it-Q4_0.gguf", "mmproj-gemma-4-E2B-it-Q8_0.gguf"]) writeFileSync(join(scratch, "models", "gemma-4-e2b", file), "");
});
afterAll(() => rmSync(scratch, { recursive: true, force: true }));
afterEach(() => {
  for (const child of running.splice(0)) child.kill("SIGKILL");
});

/** Starts a stand-in and resolves with its address once it listens; rejects when it exits first. */
function start(program, args, env = {}) {
  const child = spawn(programs[program], args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  running.push(child);
  let output = "";
  let errors = "";
  return new Promise((resolve, reject) => {
    child.stdout.on("data", (part) => {
      output += part;
      const found = output.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (found) resolve({ url: found[1], child });
    });
    child.stderr.on("data", (part) => (errors += part));
    child.on("exit", (code) => reject(Object.assign(new Error(`exited with ${code}: ${errors}`), { code, errors })));
  });
}

const gemmaFile = (name) => join(scratch, "models", "gemma-4-e2b", name);
const gemmaArgs = (port = "0") => [
  "-m", gemmaFile("gemma-4-E2B-it-Q4_0.gguf"), "--mmproj", gemmaFile("mmproj-gemma-4-E2B-it-Q8_0.gguf"),
  "--reasoning", "off", "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", port, "--ctx-size", "8192", "-ngl", "99",
];

const post = (url, body, headers = {}) =>
  fetch(url, { method: "POST", headers: { "content-type": "application/json", ...headers }, body: JSON.stringify(body) });

/** The data lines of an event stream, JSON parsed except "[DONE]". */
async function events(response) {
  const text = await response.text();
  return text
    .split("\n\n")
    .filter((block) => block.startsWith("data: "))
    .map((block) => block.slice(6))
    .map((data) => (data === "[DONE]" ? data : JSON.parse(data)));
}

const chatBody = (user, extra = {}) => ({ model: "gemma-4-e2b", messages: [{ role: "system", content: "You are Vuri." }, { role: "user", content: user }], ...extra });
const searchTool = { type: "function", function: { name: "web_search", parameters: { type: "object", properties: { query: { type: "string" } } } } };

describe("llama-server stand-in", () => {
  it("takes the real command line, records it and names the model by its alias or its file", async () => {
    const record = join(scratch, "record.jsonl");
    const { url } = await start("llama", gemmaArgs(), { STANDIN_RECORD: record });
    const state = await (await fetch(`${url}/_standin/state`)).json();
    expect(state.argv).toEqual(gemmaArgs());
    expect(state.options["--alias"]).toBe("gemma-4-e2b");
    const line = JSON.parse(readFileSync(record, "utf8").trim());
    expect(line).toMatchObject({ program: "llama-server", argv: gemmaArgs(), pid: state.pid });
    expect(`http://127.0.0.1:${line.port}`).toBe(url);

    const models = await (await fetch(`${url}/v1/models`)).json();
    // Like the real server, both lists by default.
    expect(models.data.map((m) => m.id)).toEqual(["gemma-4-e2b"]);
    expect(models.models.map((m) => m.model)).toEqual(["gemma-4-e2b"]);

    const bare = await start("llama", ["-m", gemmaFile("gemma-4-E2B-it-Q4_0.gguf"), "--port", "0"]);
    const named = await (await fetch(`${bare.url}/models`)).json();
    expect(named.data[0].id).toBe(gemmaFile("gemma-4-E2B-it-Q4_0.gguf"));
  });

  it.each([
    ["a model", "-m", "load_model: failed to load model, '{path}'"],
    ["a projector", "--mmproj", "load_model: failed to load multimodal model, '{path}'"],
  ])("will not start without %s file, as the real server ends: status 1 and its error line", async (_name, flag, line) => {
    const args = gemmaArgs();
    const path = join(scratch, "models", "gone", "absent.gguf");
    args[args.indexOf(flag) + 1] = path;
    const refused = await start("llama", args).catch((error) => error);
    expect(refused).toMatchObject({ code: 1 });
    expect(refused.errors.split("\n")).toContain(line.replace("{path}", path));
    // A folder is no model file either.
    args[args.indexOf(flag) + 1] = scratch;
    expect(await start("llama", args).catch((error) => error)).toMatchObject({ code: 1 });
  });

  it("answers 503 while loading for the time the script sets, then 200", async () => {
    const file = join(scratch, "loading.json");
    // Long enough that a loaded machine's start of the stand-in can't use it up before the first probe.
    writeFileSync(file, JSON.stringify({ loadMs: 4_000, modelsForm: "models" }));
    const spawned = Date.now();
    const { url } = await start("llama", gemmaArgs(), { STANDIN_LLAMA_SCRIPT: file });
    const early = await fetch(`${url}/health`);
    expect(early.status).toBe(503);
    expect((await early.json()).error.message).toBe("Loading model");
    expect((await fetch(`${url}/v1/models`)).status).toBe(503);
    let ready = await fetch(`${url}/health`);
    while (ready.status === 503) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      ready = await fetch(`${url}/health`);
    }
    // Not ready before the time the script set, counted from the stand-in's start (which follows the spawn).
    expect(Date.now() - spawned).toBeGreaterThanOrEqual(4_000);
    expect(ready.status).toBe(200);
    expect(await ready.json()).toEqual({ status: "ok" });
    const models = await (await fetch(`${url}/v1/models`)).json();
    expect(models.models.map((m) => m.model)).toEqual(["gemma-4-e2b"]);
    expect(models.data).toBeUndefined();
  });

  it("answers 503 to as many health probes as the script sets, then 200, counting again from a new script", async () => {
    const file = join(scratch, "probes.json");
    writeFileSync(file, JSON.stringify({ loadingProbes: 2 }));
    const { url } = await start("llama", gemmaArgs(), { STANDIN_LLAMA_SCRIPT: file });
    const health = async () => (await fetch(`${url}/health`)).status;
    expect((await fetch(`${url}/v1/models`)).status).toBe(503);
    expect([await health(), await health(), await health()]).toEqual([503, 503, 200]);
    expect((await fetch(`${url}/v1/models`)).status).toBe(200);
    await post(`${url}/_standin/script`, { loadingProbes: 1 });
    expect([await health(), await health()]).toEqual([503, 200]);
    await expect(start("llama", gemmaArgs(), { STANDIN_LLAMA_SCRIPT: (writeFileSync(file, '{"loadingProbes": -1}'), file) })).rejects.toMatchObject({ code: 1 });
  });

  it("refuses a broken script file and an address other than the loopback", async () => {
    const file = join(scratch, "broken.json");
    writeFileSync(file, JSON.stringify({ replies: [{ times: 0 }] }));
    await expect(start("llama", gemmaArgs(), { STANDIN_LLAMA_SCRIPT: file })).rejects.toMatchObject({ code: 1 });
    const open = start("llama", ["--host", "0.0.0.0", "--port", "0"]);
    await expect(open).rejects.toMatchObject({ code: 1 });
    await expect(open).rejects.toThrow(/127\.0\.0\.1 only/);
  });

  it.each([
    ["llama", ["--flash-attn", "auto", "--port", "0"], "error: invalid argument: --flash-attn"],
    ["llama", ["--port", "0", "--jinja"], "error: invalid argument: --jinja"],
    ["llama", ["-m", "/m.gguf", "stray", "--port", "0"], "error: invalid argument: stray"],
    ["llama", ["--port"], "error: --port needs a value"],
    ["sd", ["--listen-port", "0", "--flash-attn", "auto"], "error: unknown argument: --flash-attn"],
    ["sd", ["--listen-port", "0", "--diffusion-fa", "auto"], "error: unknown argument: auto"],
  ])("%s refuses an option its real program does not know: %j", async (program, args, message) => {
    const refused = await start(program, args).catch((error) => error);
    expect(refused).toMatchObject({ code: 1 });
    expect(refused.errors.trim()).toBe(message);
  });

  it("streams text deltas, then tool calls whose arguments arrive in pieces, then [DONE]", async () => {
    const { url } = await start("llama", gemmaArgs());
    const input = { query: "weather in Zürich \"today\"" };
    await post(`${url}/_standin/replies`, {
      replies: [{ text: "Let me look that up.", toolCalls: [{ name: "web_search", input, id: "call_a", pieces: 4 }] }],
    });
    const response = await post(`${url}/v1/chat/completions`, chatBody("weather?", { stream: true, tools: [searchTool], stream_options: { include_usage: true } }));
    expect(response.headers.get("content-type")).toMatch(/^text\/event-stream/);
    const stream = await events(response);
    expect(stream.at(-1)).toBe("[DONE]");
    const chunks = stream.filter((e) => e !== "[DONE]");
    expect(chunks[0].choices[0].delta.role).toBe("assistant");
    const text = chunks.map((c) => c.choices[0]?.delta?.content ?? "").join("");
    expect(text).toBe("Let me look that up.");
    expect(chunks.filter((c) => c.choices[0]?.delta?.content).length).toBeGreaterThan(1);
    const callDeltas = chunks.flatMap((c) => c.choices[0]?.delta?.tool_calls ?? []);
    // As from the real server, the first delta names the call and already carries arguments.
    expect(callDeltas[0]).toMatchObject({ index: 0, id: "call_a", type: "function", function: { name: "web_search" } });
    expect(callDeltas[0].function.arguments).not.toBe("");
    const argumentPieces = callDeltas.map((d) => d.function.arguments);
    expect(argumentPieces).toHaveLength(4);
    expect(JSON.parse(argumentPieces.join(""))).toEqual(input);
    const finish = chunks.find((c) => c.choices[0]?.finish_reason);
    expect(finish.choices[0].finish_reason).toBe("tool_calls");
    expect(chunks.at(-1).usage.completion_tokens).toBeGreaterThan(0);
    expect(new Set(chunks.map((c) => c.id)).size).toBe(1);
  });

  it("answers without streaming in one JSON object", async () => {
    const { url } = await start("llama", gemmaArgs());
    await post(`${url}/_standin/replies`, { replies: [{ text: "Done." }, { toolCalls: [{ name: "web_search", arguments: "{\"query\": " }] }] });
    const plain = await (await post(`${url}/v1/chat/completions`, chatBody("hi"))).json();
    expect(plain.object).toBe("chat.completion");
    expect(plain.model).toBe("gemma-4-e2b");
    expect(plain.choices[0]).toMatchObject({ message: { role: "assistant", content: "Done." }, finish_reason: "stop" });
    const call = await (await post(`${url}/v1/chat/completions`, chatBody("search"))).json();
    // The real server answers "" beside tool calls, not null.
    expect(call.choices[0].message.content).toBe("");
    expect(call.choices[0].message.tool_calls[0].function).toEqual({ name: "web_search", arguments: "{\"query\": " });
    expect(call.choices[0].finish_reason).toBe("tool_calls");
    // Nothing scripted is left: the deterministic echo.
    const echo = await (await post(`${url}/v1/chat/completions`, chatBody("what now"))).json();
    expect(echo.choices[0].message.content).toBe("Stand-in reply: what now");
  });

  it("picks replies by match and count, with side requests answered whenever they come", async () => {
    const { url } = await start("llama", gemmaArgs());
    await post(`${url}/_standin/script`, {
      replies: [
        { match: { system: "Write a title" }, times: "always", text: "Oslo weather" },
        { status: 503, times: 2 },
        { match: { tool: "web_search", lastRole: "user" }, toolCalls: [{ name: "web_search", input: { query: "Oslo" } }] },
        { match: { lastRole: "tool" }, text: "Sunny." },
        { match: "memory", body: "not json", status: 500 },
      ],
    });
    const ask = (body) => post(`${url}/v1/chat/completions`, body);
    const title = { messages: [{ role: "system", content: "Write a title for this chat." }, { role: "user", content: "x" }] };
    expect((await (await ask(title)).json()).choices[0].message.content).toBe("Oslo weather");
    const turn = chatBody("Weather in Oslo?", { tools: [searchTool] });
    expect((await ask(turn)).status).toBe(503);
    expect((await ask(title)).status).toBe(200);
    expect((await ask(turn)).status).toBe(503);
    const step = await (await ask(turn)).json();
    expect(step.choices[0].message.tool_calls[0].function.name).toBe("web_search");
    const after = { ...turn, messages: [...turn.messages, step.choices[0].message, { role: "tool", tool_call_id: "call_1_0", content: "18°C" }] };
    expect((await (await ask(after)).json()).choices[0].message.content).toBe("Sunny.");
    const failed = await ask(chatBody("remember my memory"));
    expect(failed.status).toBe(500);
    expect(await failed.text()).toBe("not json");

    const state = await (await fetch(`${url}/_standin/state`)).json();
    expect(state.pending.map((r) => r.text)).toEqual(["Oslo weather"]);
    const seen = await (await fetch(`${url}/_standin/requests?path=/v1/chat/completions`)).json();
    expect(seen).toHaveLength(7);
    expect(seen[5].body.messages.at(-1)).toMatchObject({ role: "tool", content: "18°C" });
  });

  it("can fail inside a stream or drop the connection", async () => {
    const { url } = await start("llama", gemmaArgs());
    await post(`${url}/_standin/replies`, { replies: [{ text: "partial answer", error: "out of memory" }, { text: "one two three four", cutAfter: 2 }] });
    const failing = await events(await post(`${url}/v1/chat/completions`, chatBody("a", { stream: true })));
    expect(failing.at(-1)).toEqual({ error: { code: 500, message: "out of memory", type: "server_error" } });
    expect(failing).not.toContain("[DONE]");
    const dropped = post(`${url}/v1/chat/completions`, chatBody("b", { stream: true })).then((response) => response.text());
    await expect(dropped).rejects.toThrow();
  });

  it("holds back a piece that asks for a pause while the pieces before it are already out", async () => {
    const { url } = await start("llama", gemmaArgs());
    await post(`${url}/_standin/replies`, { replies: [{ chunks: ["First sentence here. ", { text: "Second one.", delayMs: 1500 }] }] });
    const asked = performance.now();
    const response = await post(`${url}/v1/chat/completions`, chatBody("weather?", { stream: true }));
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    const arrivals = [];
    let text = "";
    for (let read = 0; ; read++) {
      const { done, value } = await reader.read();
      if (done) break;
      text += decoder.decode(value, { stream: true });
      const seen = [...text.matchAll(/"content":"([^"]+)"/g)].map((m) => m[1]);
      while (arrivals.length < seen.length) arrivals.push({ piece: seen[arrivals.length], read, at: performance.now() });
    }
    expect(arrivals.map((a) => a.piece)).toEqual(["First sentence here. ", "Second one."]);
    // The first piece came on its own, before the pause ended.
    expect(arrivals[0].read).toBeLessThan(arrivals[1].read);
    // Timed from the request, not from the first arrival, which a loaded machine may itself delay: the
    // bound is then only ever exceeded, never missed.
    expect(arrivals[1].at - asked).toBeGreaterThanOrEqual(1400);
  });

  it("answers cross-origin requests from the app's page only", async () => {
    const { url } = await start("llama", gemmaArgs());
    const preflight = await fetch(`${url}/v1/chat/completions`, {
      method: "OPTIONS",
      headers: { origin: "morvo://localhost", "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("morvo://localhost");
    expect(preflight.headers.get("access-control-allow-headers")).toBe("content-type");
    const health = await fetch(`${url}/health`, { headers: { origin: "http://localhost:1420" } });
    expect(health.headers.get("access-control-allow-origin")).toBe("http://localhost:1420");
    const stranger = await fetch(`${url}/health`, { headers: { origin: "https://elsewhere.example" } });
    expect(stranger.headers.get("access-control-allow-origin")).toBeNull();

    const custom = await start("llama", gemmaArgs(), { STANDIN_ALLOWED_ORIGINS: "app://page" });
    const allowed = await fetch(`${custom.url}/health`, { headers: { origin: "app://page" } });
    expect(allowed.headers.get("access-control-allow-origin")).toBe("app://page");
    const former = await fetch(`${custom.url}/health`, { headers: { origin: "morvo://localhost" } });
    expect(former.headers.get("access-control-allow-origin")).toBeNull();
  });
});

/** Width and height from a PNG's header, after checking its signature. */
function pngSize(bytes) {
  expect([...bytes.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  expect(bytes.subarray(12, 16).toString("ascii")).toBe("IHDR");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("sd-server stand-in", () => {
  const sdArgs = (port = "0") => [
    "--diffusion-model", "/models/flux2-klein-4b/flux-2-klein-4b-Q4_K_M.gguf", "--llm", "/models/flux2-klein-4b/Qwen3-4B-Q4_K_M.gguf",
    "--vae", "/models/flux2-klein-4b/diffusion_pytorch_model.safetensors", "--listen-ip", "127.0.0.1", "--listen-port", port, "--diffusion-fa",
  ];

  it("listens after loading, records its command line and answers the options", async () => {
    const file = join(scratch, "sd-loading.json");
    const record = join(scratch, "sd-record.jsonl");
    writeFileSync(file, JSON.stringify({ loadMs: 300 }));
    const begun = Date.now();
    const { url } = await start("sd", sdArgs(), { STANDIN_SD_SCRIPT: file, STANDIN_RECORD: record });
    expect(Date.now() - begun).toBeGreaterThanOrEqual(300);
    const options = await fetch(`${url}/sdapi/v1/options`);
    expect(options.status).toBe(200);
    expect((await options.json()).samples_format).toBe("png");
    expect(JSON.parse(readFileSync(record, "utf8")).argv).toEqual(sdArgs());
  });

  it("makes a PNG of the requested size, the same for the same prompt, or fails as scripted", async () => {
    const { url } = await start("sd", sdArgs());
    const request = { prompt: "a red fox", steps: 4, cfg_scale: 1, width: 64, height: 32, seed: -1 };
    const first = await (await post(`${url}/sdapi/v1/txt2img`, request)).json();
    const image = Buffer.from(first.images[0], "base64");
    expect(pngSize(image)).toEqual([64, 32]);
    const again = await (await post(`${url}/sdapi/v1/txt2img`, request)).json();
    expect(again.images[0]).toBe(first.images[0]);

    await post(`${url}/_standin/replies`, { replies: [{ match: "fox", image: "dataUrl" }, { error: "out of memory", status: 500 }] });
    const dataUrl = await (await post(`${url}/sdapi/v1/txt2img`, request)).json();
    expect(dataUrl.images[0].startsWith("data:image/png;base64,")).toBe(true);
    const failed = await post(`${url}/sdapi/v1/txt2img`, { ...request, prompt: "anything" });
    expect(failed.status).toBe(500);
    expect(await failed.json()).toEqual({ error: "out of memory" });
    const defaults = await (await post(`${url}/sdapi/v1/txt2img`, { prompt: "plain" })).json();
    expect(pngSize(Buffer.from(defaults.images[0], "base64"))).toEqual([512, 512]);
  });
});
