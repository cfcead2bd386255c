// One table of requests sent to the real llama-server (with a tiny model made here) and to its stand-in: the
// answers must have the same shape, so the stand-in the scripted tests rely on cannot drift from the program
// users run. Kept apart on purpose, and so not compared: the stand-in's stricter CORS (it answers only its
// own callers), its id format ("chatcmpl-standin-N") and its event-stream headers.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { freePort, makeTinyModel, makeTinyProjector, realServerProgram, startServer, TINY_MODEL } from "../real-llama/real-server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const PAGE_ORIGIN = "morvo://localhost";
const CONTEXT = 512;
let scratch;
let real;
let standIn;
let tinyProjector;

/** A value's shape: object keys with their values' shapes, an array by its first element, else the type. */
function shape(value) {
  if (Array.isArray(value)) return value.length === 0 ? [] : [shape(value[0])];
  if (value === null) return "null";
  if (typeof value === "object") return Object.fromEntries(Object.keys(value).sort().map((key) => [key, shape(value[key])]));
  return typeof value;
}

/** An answer as the table compares it: status, kind of body and the body (each event's, for a stream). */
async function answer(base, request) {
  const response = await fetch(`${base}${request.path}`, {
    method: request.body === undefined ? "GET" : "POST",
    // A connection per request: a server may close a kept-alive socket after a stream just as the next
    // request picks it up, which would read as the server failing.
    headers: { "content-type": "application/json", connection: "close", ...request.headers },
    body: request.body === undefined ? undefined : typeof request.body === "string" ? request.body : JSON.stringify(request.body),
  });
  const type = response.headers.get("content-type") ?? "";
  const text = await response.text();
  if (type.startsWith("text/event-stream")) {
    const events = text
      .split("\n\n")
      .filter((block) => block.startsWith("data: "))
      .map((block) => block.slice(6))
      .map((data) => (data === "[DONE]" ? data : JSON.parse(data)));
    return { status: response.status, stream: true, events };
  }
  return { status: response.status, stream: false, json: JSON.parse(text) };
}

/** A stream's event shapes with repeats in a row folded into one (the two servers split text differently). */
function streamShape(events) {
  const shapes = [];
  for (const event of events) {
    const next = JSON.stringify(shape(event));
    if (shapes.at(-1) !== next) shapes.push(next);
  }
  return shapes.map((text) => JSON.parse(text));
}

const user = (content) => ({ messages: [{ role: "user", content }] });
const longPrompt = "word ".repeat(CONTEXT * 2);
const picture = [{ type: "text", text: "what is this" }, { type: "image_url", image_url: { url: "data:image/png;base64,iVBORw0KGgo=" } }];

const clockTool = [{ type: "function", function: { name: TINY_MODEL.tool, description: "the time", parameters: { type: "object", properties: {} } } }];
const afterClock = [
  { role: "user", content: "what time is it" },
  { role: "assistant", content: "", tool_calls: [{ id: "c1", type: "function", function: { name: TINY_MODEL.tool, arguments: "{}" } }] },
  { role: "tool", tool_call_id: "c1", content: "12:00" },
];

const TABLE = [
  { name: "health", path: "/health" },
  { name: "the models list", path: "/v1/models" },
  { name: "an unknown path", path: "/v1/nothing-here" },
  { name: "a plain answer", path: "/v1/chat/completions", body: user("hi") },
  { name: "a streamed answer", path: "/v1/chat/completions", body: { ...user("hi"), stream: true } },
  { name: "a streamed answer with usage", path: "/v1/chat/completions", body: { ...user("hi"), stream: true, stream_options: { include_usage: true } } },
  { name: "a token budget", path: "/v1/chat/completions", body: { ...user("hi"), max_tokens: 2 } },
  { name: "a streamed token budget", path: "/v1/chat/completions", body: { ...user("hi"), max_tokens: 2, stream: true } },
  { name: "a prompt longer than the context", path: "/v1/chat/completions", body: user(longPrompt) },
  { name: "a streamed prompt longer than the context", path: "/v1/chat/completions", body: { ...user(longPrompt), stream: true } },
  { name: "a picture without a projector", path: "/v1/chat/completions", body: user(picture) },
  { name: "a streamed picture without a projector", path: "/v1/chat/completions", body: { ...user(picture), stream: true } },
  { name: "no messages", path: "/v1/chat/completions", body: { model: "x" } },
  { name: "messages that are not a list", path: "/v1/chat/completions", body: { messages: "hi" } },
  { name: "a body that is not JSON", path: "/v1/chat/completions", body: "{not json" },
  { name: "a tool call", path: "/v1/chat/completions", body: { ...user("what time is it"), tools: clockTool } },
  { name: "a streamed tool call", path: "/v1/chat/completions", body: { ...user("what time is it"), tools: clockTool, stream: true } },
  { name: "the answer after a tool's result", path: "/v1/chat/completions", body: { messages: afterClock, tools: clockTool, stream: true } },
];

// The stand-in answers tool requests as the tiny model does; everything else it answers unscripted.
const STAND_IN_SCRIPT = {
  replies: [
    { match: { tools: true, lastRole: "user" }, times: "always", toolCalls: [{ name: TINY_MODEL.tool, input: {} }] },
    { match: { lastRole: "tool" }, times: "always", text: TINY_MODEL.afterTool },
  ],
};

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "real-llama-"));
  const program = realServerProgram();
  const model = makeTinyModel(program);
  tinyProjector = makeTinyProjector(program, model);
  const args = async () => ["-m", model, "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", String(await freePort()), "--ctx-size", String(CONTEXT), "-ngl", "99"];
  // The origin the host names for its children: only our page may read the answers.
  // One thread: on a busy machine several threads wait on each other at every step and a tool call's stream
  // took over 30 s; one thread only slows by the share of a core it gets. The answers' shapes are the same.
  real = await startServer(program, await args(), { LLAMA_ARG_CORS_ORIGINS: PAGE_ORIGIN, LLAMA_ARG_THREADS: "1" });
  standIn = await startServer(join(here, "..", "llama-server"), await args());
  await fetch(`${standIn.url}/_standin/script`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(STAND_IN_SCRIPT) });
}, 45 * 60_000);

afterAll(() => {
  real?.child.kill("SIGKILL");
  standIn?.child.kill("SIGKILL");
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe("the stand-in answers in the real llama-server's shapes", () => {
  it.each(TABLE.map((row) => [row.name, row]))("%s", async (_name, request) => {
    const [fromReal, fromStandIn] = [await answer(real.url, request), await answer(standIn.url, request)];
    expect({ status: fromStandIn.status, stream: fromStandIn.stream }).toEqual({ status: fromReal.status, stream: fromReal.stream });
    if (fromReal.stream) expect(streamShape(fromStandIn.events)).toEqual(streamShape(fromReal.events));
    else expect(shape(fromStandIn.json)).toEqual(shape(fromReal.json));
  }, 120_000);
});

/** Runs `program` to its end: its exit status and what it wrote to standard error. */
function runToEnd(program, args) {
  const child = spawn(program, args, { env: { ...process.env, LLAMA_ARG_THREADS: "1" }, stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr.on("data", (part) => (errors += part));
  return new Promise((resolve) => child.once("exit", (code) => resolve({ code, errors })));
}

describe("a model or projector file that is not there ends both the same way", () => {
  it.each([
    ["-m", "load_model: failed to load model, '{path}'"],
    ["--mmproj", "load_model: failed to load multimodal model, '{path}'"],
  ])("%s", async (flag, line) => {
    const program = realServerProgram();
    const path = join(scratch, "absent", "file.gguf");
    const args = ["-m", makeTinyModel(program), "--mmproj", tinyProjector, "--port", String(await freePort())];
    args[args.indexOf(flag) + 1] = path;
    const [fromReal, fromStandIn] = [await runToEnd(program, args), await runToEnd(join(here, "..", "llama-server"), args)];
    expect(fromReal.code).toBe(1);
    expect(fromStandIn.code).toBe(fromReal.code);
    const expected = line.replace("{path}", path);
    // The real server puts a time and a level before each line.
    expect(fromReal.errors).toContain(expected);
    expect(fromStandIn.errors.split("\n")).toContain(expected);
  });
});

// Each test waits for the server's answers, which a loaded machine delays many times over (a tool call's
// prompt carries the tool's description as well): the time limit is for a server that hangs, not for its pace.
describe("the real llama-server with the tiny model", { timeout: 600_000 }, () => {
  const post = (body, headers = {}) =>
    fetch(`${real.url}/v1/chat/completions`, { method: "POST", headers: { "content-type": "application/json", ...headers }, body: JSON.stringify(body) });

  it("names the model by its alias in both lists and streams the model's text to its end", async () => {
    const models = await (await fetch(`${real.url}/v1/models`)).json();
    expect(models.models.map((entry) => entry.model)).toEqual(["gemma-4-e2b"]);
    expect(models.data.map((entry) => entry.id)).toEqual(["gemma-4-e2b"]);

    const { events } = await answer(real.url, { path: "/v1/chat/completions", body: { ...user("hi"), stream: true } });
    expect(events.at(-1)).toBe("[DONE]");
    const chunks = events.slice(0, -1);
    expect(chunks.map((chunk) => chunk.choices[0]?.delta.content ?? "").join("")).toBe(TINY_MODEL.text);
    expect(chunks.at(-1).choices[0].finish_reason).toBe("stop");
  });

  it("ends a budgeted answer with finish reason length after that many tokens", async () => {
    const answerJson = await (await post({ ...user("hi"), max_tokens: 3 })).json();
    expect(answerJson.choices[0].finish_reason).toBe("length");
    expect(answerJson.usage.completion_tokens).toBe(3);
    expect(TINY_MODEL.text.startsWith(answerJson.choices[0].message.content)).toBe(true);
  });

  it("refuses a prompt longer than the context with both token counts, even while streaming, at once", async () => {
    const started = Date.now();
    const response = await post({ ...user(longPrompt), stream: true });
    const body = await response.json();
    expect(Date.now() - started).toBeLessThan(2000);
    expect(response.status).toBe(400);
    expect(body.error.type).toBe("exceed_context_size_error");
    expect(body.error.n_ctx).toBe(CONTEXT);
    expect(body.error.n_prompt_tokens).toBeGreaterThan(CONTEXT);
    expect(body.error.message).toContain(`(${body.error.n_prompt_tokens} tokens)`);
    expect(body.error.message).toContain(`(${CONTEXT} tokens)`);
  });

  it("refuses a picture without a projector with a message that says so", async () => {
    const response = await post(user(picture));
    expect(response.status).toBe(500);
    expect((await response.json()).error.message).toMatch(/image input is not supported.*mmproj/);
  });

  it("lets only our page's origin read its answers; a foreign site gets no permission to read", async () => {
    const asked = async (origin) => (await fetch(`${real.url}/v1/models`, { headers: { origin } })).headers.get("access-control-allow-origin");
    expect(await asked(PAGE_ORIGIN)).toBe(PAGE_ORIGIN);
    expect(await asked("https://some-site.example")).not.toBe("https://some-site.example");
    expect(await asked("https://some-site.example")).not.toBe("*");
    const preflight = await fetch(`${real.url}/v1/chat/completions`, {
      method: "OPTIONS",
      headers: { origin: "https://some-site.example", "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
    });
    expect(preflight.headers.get("access-control-allow-origin")).not.toBe("https://some-site.example");
  });

  it("calls the offered tool under the default tool choice and answers the tool's result in text", async () => {
    // At the server's own sampling temperature: the app sets none.
    const first = await (await post({ ...user("what time is it"), tools: clockTool })).json();
    expect(first.choices[0].finish_reason).toBe("tool_calls");
    expect(first.choices[0].message.content).toBe("");
    expect(first.choices[0].message.tool_calls.map((call) => call.function)).toEqual([{ name: TINY_MODEL.tool, arguments: "{}" }]);
    const second = await (await post({ tools: clockTool, messages: afterClock })).json();
    expect(second.choices[0].message.content).toBe(TINY_MODEL.afterTool);
  });

  it("dies with a placeholder projector in a moment, saying why", async () => {
    const program = realServerProgram();
    const zeros = join(scratch, "zeros-mmproj.gguf");
    writeFileSync(zeros, Buffer.alloc(4096));
    const child = spawn(program, ["-m", makeTinyModel(program), "--mmproj", zeros, "--port", String(await freePort())], {
      env: { ...process.env, LLAMA_ARG_THREADS: "1" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout.on("data", (part) => (output += part));
    child.stderr.on("data", (part) => (output += part));
    const code = await new Promise((resolve) => child.once("exit", (exitCode) => resolve(exitCode)));
    expect(code).not.toBe(0);
    expect(output).toMatch(/failed to load/i);
  });
});
