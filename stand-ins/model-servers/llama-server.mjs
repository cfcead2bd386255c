// The chat server stand-in; its command line, endpoints and script format are described in ../llama-server.
import { statSync } from "node:fs";
import { loopbackHost, option, parseCommandLine, portOption, refuseUnknownOptions } from "./cli.mjs";
import { createScript } from "../scripted-model/script.mjs";
import { scriptFromEnvironment, sendJson, serve, sleep } from "./server.mjs";
import { contentText, piecePauses, requestMatcher, textPieces } from "../scripted-model/messages.mjs";
import { unscriptedReply } from "../scripted-model/side-tasks.mjs";


// The options the app passes (catalogue arguments included), spelled as the real server's help lists
// them, with their aliases; true for an option that takes a value.
const LLAMA_OPTIONS = {
  "-m": true, "--model": true, "--mmproj": true, "-a": true, "--alias": true, "--host": true, "--port": true,
  "-c": true, "--ctx-size": true, "-ngl": true, "--gpu-layers": true, "--n-gpu-layers": true, "--reasoning": true,
  "--spec-draft-model": true, "--spec-type": true, "--spec-draft-n-max": true, "--spec-draft-ngl": true,
  "--temp": true, "--top-k": true, "--top-p": true, "--min-p": true, "--repeat-penalty": true,
};

/** Splits a text into `count` pieces without cutting a character in two. */
export function splitInPieces(text, count) {
  const characters = Array.from(text);
  const size = Math.max(1, Math.ceil(characters.length / Math.max(1, count)));
  const pieces = [];
  for (let i = 0; i < characters.length; i += size) pieces.push(characters.slice(i, i + size).join(""));
  return pieces;
}

const estimateTokens = (text) => (text.match(/\S+/g) ?? []).length;

// What the real server names itself by in every answer: its build number and commit.
const SYSTEM_FINGERPRINT = "b1-standin";
// The real server's context when no --ctx-size is given is the model's own; the stand-in has no model.
const DEFAULT_CONTEXT = 4096;

/** True when a message carries a picture (an image_url content part). */
const hasImage = (messages) =>
  messages.some((message) => Array.isArray(message?.content) && message.content.some((part) => part?.type === "image_url"));

/** Timings as the real server reports them; the stand-in's numbers are plausible, not measured. */
function timingsFor(promptTokens, predicted) {
  return {
    cache_n: 0, prompt_n: promptTokens, prompt_ms: promptTokens * 0.1, prompt_per_token_ms: 0.1, prompt_per_second: 10000,
    predicted_n: predicted, predicted_ms: predicted * 1, predicted_per_token_ms: 1, predicted_per_second: 1000,
  };
}

/** A path that names a file the real server could open: it fails on anything else before it serves. */
const isFile = (path) => {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
};

/**
 * Ends the program as the real server ends when its model or projector file cannot be opened: its error
 * lines on standard error, exit status 1. The real server tries the model first.
 */
function refuseMissingFiles(options) {
  const model = option(options, ["-m", "--model"], undefined);
  if (model !== undefined && !isFile(model)) {
    process.stderr.write(
      `gguf_init_from_file: failed to open GGUF file '${model}' (No such file or directory)\n` +
        `load_model: failed to load model, '${model}'\n` +
        "server_run_i: exiting due to model loading error\n",
    );
    process.exit(1);
  }
  const projector = option(options, ["--mmproj"], undefined);
  if (projector !== undefined && !isFile(projector)) {
    process.stderr.write(
      `clip_init: failed to load model '${projector}': clip_model_loader: failed to load CLIP model from ${projector}. Does this file exist?\n` +
        `load_model: failed to load multimodal model, '${projector}'\n` +
        "server_run_i: exiting due to model loading error\n",
    );
    process.exit(1);
  }
}

export function main(argv) {
  refuseUnknownOptions(argv, LLAMA_OPTIONS, "invalid argument");
  const { options } = parseCommandLine(argv);
  refuseMissingFiles(options);
  const host = loopbackHost(options, ["--host"]);
  const port = portOption(options, ["--port"], 8080);
  const modelName = option(options, ["-a", "--alias"], undefined) ?? option(options, ["-m", "--model"], "stand-in-model");
  const contextSize = Number(option(options, ["-c", "--ctx-size"], String(DEFAULT_CONTEXT))) || DEFAULT_CONTEXT;
  const hasProjector = option(options, ["--mmproj"], undefined) !== undefined;
  const script = createScript();
  let readyAt = Date.now();
  // Health requests still to be answered "loading": a load that lasts a number of probes, not a time, for
  // a test that must see the loading answers whatever the machine's speed.
  let loadingProbes = 0;
  let modelsForm = "both";
  let completions = 0;
  const apply = (given) => {
    script.reset();
    script.append(given.replies ?? []);
    readyAt = Date.now() + (given.loadMs ?? 0);
    loadingProbes = given.loadingProbes ?? 0;
    modelsForm = given.modelsForm ?? "both";
  };
  apply(scriptFromEnvironment("STANDIN_LLAMA_SCRIPT"));
  const loading = () => Date.now() < readyAt || loadingProbes > 0;
  const health = (res) => {
    const stillLoading = loading();
    if (loadingProbes > 0) loadingProbes -= 1;
    return stillLoading ? unavailable(res) : sendJson(res, 200, { status: "ok" });
  };
  const unavailable = (res) => sendJson(res, 503, { error: { code: 503, message: "Loading model", type: "unavailable_error" } });

  const models = () => {
    const created = Math.floor(Date.now() / 1000);
    const answer = {};
    if (modelsForm !== "data") {
      answer.models = [{
        name: modelName, model: modelName, modified_at: "", size: "", digest: "", type: "model", description: "", tags: [""],
        capabilities: ["completion"], parameters: "",
        details: { parent_model: "", format: "gguf", family: "", families: [""], parameter_size: "", quantization_level: "" },
      }];
    }
    if (modelsForm !== "models") answer.object = "list";
    if (modelsForm !== "models") {
      answer.data = [{
        id: modelName, aliases: [modelName], tags: [], object: "model",
        architecture: { input_modalities: hasProjector ? ["text", "image"] : ["text"], output_modalities: ["text"] },
        created, owned_by: "llamacpp",
        meta: { vocab_type: 1, n_vocab: 32000, n_ctx: contextSize, n_ctx_train: contextSize, n_embd: 64, n_params: 0, size: 0, ftype: "all F32" },
      }];
    }
    return answer;
  };

  async function chat(req, res, request) {
    const body = request.json;
    // The real server's three texts for three kinds of bad request.
    const badRequest = (message) => sendJson(res, 400, { error: { code: 400, message, type: "invalid_request_error" } });
    if (body === undefined || body === null || typeof body !== "object") {
      return badRequest(`[json.exception.parse_error.101] parse error: the body is not a JSON object`);
    }
    if (body.messages === undefined) return badRequest("'messages' is required");
    if (!Array.isArray(body.messages)) return badRequest("Expected 'messages' to be an array");
    // Without a projector the real server refuses a picture with 500, streaming or not.
    if (!hasProjector && hasImage(body.messages)) {
      return sendJson(res, 500, { error: { code: 500, message: "image input is not supported - hint: if this is unexpected, you may need to provide the mmproj", type: "server_error" } });
    }
    const promptEstimate = estimateTokens(body.messages.map(contentText).join(" "));
    if (promptEstimate > contextSize) {
      return sendJson(res, 400, {
        error: {
          code: 400, message: `request (${promptEstimate} tokens) exceeds the available context size (${contextSize} tokens), try increasing it`,
          type: "exceed_context_size_error", n_prompt_tokens: promptEstimate, n_ctx: contextSize,
        },
      });
    }
    completions += 1;
    const id = `chatcmpl-standin-${completions}`;
    const created = Math.floor(Date.now() / 1000);
    const reply = script.take(requestMatcher(body)) ?? unscriptedReply(body);
    const gap = Number.isFinite(reply.delayMs) ? reply.delayMs : 0;
    if (gap > 0) await sleep(gap);

    if (reply.status !== undefined && reply.status !== 200) {
      const failure = reply.body ?? { error: { code: reply.status, message: reply.error ?? "stand-in failure", type: "server_error" } };
      if (typeof failure === "string") {
        res.writeHead(reply.status, { "content-type": "text/plain; charset=utf-8" });
        return res.end(failure);
      }
      return sendJson(res, reply.status, failure);
    }

    let pieces = textPieces(reply);
    // A token budget cuts the answer as the real server does: each piece counts as one token.
    const budget = Number.isSafeInteger(body.max_tokens) && body.max_tokens > 0 ? body.max_tokens : Infinity;
    const cut = pieces.length > budget;
    if (cut) pieces = pieces.slice(0, budget);
    const text = pieces.join("");
    const calls = (reply.toolCalls ?? []).map((call, index) => ({
      id: call.id ?? `call_${completions}_${index}`,
      name: call.name,
      arguments: typeof call.arguments === "string" ? call.arguments : JSON.stringify(call.input ?? {}),
      pieces: Number.isSafeInteger(call.pieces) && call.pieces > 0 ? call.pieces : 3,
    }));
    const finish = reply.finishReason ?? (cut ? "length" : calls.length > 0 ? "tool_calls" : "stop");
    const promptTokens = promptEstimate;
    const predicted = pieces.length + calls.length;
    const usage = reply.usage ?? {
      prompt_tokens: promptTokens, completion_tokens: predicted, total_tokens: promptTokens + predicted,
      prompt_tokens_details: { cached_tokens: 0 },
    };
    const timings = timingsFor(promptTokens, predicted);

    if (!body.stream) {
      const message = { role: "assistant", content: text };
      if (calls.length > 0) {
        message.tool_calls = calls.map((call) => ({ id: call.id, type: "function", function: { name: call.name, arguments: call.arguments } }));
      }
      if (reply.error !== undefined) return sendJson(res, 500, { error: { code: 500, message: reply.error, type: "server_error" } });
      return sendJson(res, 200, {
        id, object: "chat.completion", created, model: modelName, system_fingerprint: SYSTEM_FINGERPRINT,
        choices: [{ index: 0, message, finish_reason: finish }], usage, timings,
      });
    }

    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
    res.flushHeaders();
    const cutAfter = Number.isSafeInteger(reply.cutAfter) ? reply.cutAfter : Infinity;
    const stallAfter = Number.isSafeInteger(reply.stallAfter) ? reply.stallAfter : Infinity;
    let sent = 0;
    const event = async (value) => {
      if (sent >= cutAfter) throw new CutShort();
      // A hung server: the connection stays open and nothing more comes until the client lets go.
      if (sent >= stallAfter) {
        if (!res.socket?.destroyed) await new Promise((resolve) => res.once("close", resolve));
        throw new CutShort();
      }
      if (sent > 0 && gap > 0) await sleep(gap);
      res.write(`data: ${typeof value === "string" ? value : JSON.stringify(value)}\n\n`);
      sent += 1;
    };
    const chunk = (delta, finishReason = null) => ({
      id, object: "chat.completion.chunk", created, model: modelName, system_fingerprint: SYSTEM_FINGERPRINT,
      choices: [{ index: 0, delta, finish_reason: finishReason }],
    });
    try {
      await event(chunk({ role: "assistant", content: null }));
      const pauses = piecePauses(reply);
      for (const [index, piece] of pieces.entries()) {
        if (pauses[index] > 0) await sleep(pauses[index]);
        await event(chunk({ content: piece }));
      }
      for (const [index, call] of calls.entries()) {
        // As the real server: the call's first delta already carries the first piece of its arguments.
        const [first = "", ...rest] = splitInPieces(call.arguments, call.pieces);
        await event(chunk({ tool_calls: [{ index, id: call.id, type: "function", function: { name: call.name, arguments: first } }] }));
        for (const piece of rest) await event(chunk({ tool_calls: [{ index, function: { arguments: piece } }] }));
      }
      if (reply.error !== undefined) {
        await event({ error: { code: 500, message: reply.error, type: "server_error" } });
        return res.end();
      }
      // The timings ride on the usage chunk when there is one, else on the closing chunk.
      const includeUsage = Boolean(body.stream_options?.include_usage);
      await event(includeUsage ? chunk({}, finish) : { ...chunk({}, finish), timings });
      if (includeUsage) {
        await event({ id, object: "chat.completion.chunk", created, model: modelName, system_fingerprint: SYSTEM_FINGERPRINT, choices: [], usage, timings });
      }
      await event("[DONE]");
      res.end();
    } catch (error) {
      if (!(error instanceof CutShort)) throw error;
      res.destroy();
    }
  }

  serve({
    program: "llama-server",
    argv,
    host,
    port,
    control: {
      state: () => ({ program: "llama-server", argv, options, pid: process.pid, model: modelName, loading: loading(), pending: script.pending() }),
      setScript: apply,
      appendReplies: (replies) => script.append(replies),
    },
    async handle(req, res, request) {
      const { method, path } = request;
      if (method === "GET" && path === "/health") return health(res);
      if (loading()) return unavailable(res);
      if (method === "GET" && (path === "/v1/models" || path === "/models")) return sendJson(res, 200, models());
      if (method === "POST" && (path === "/v1/chat/completions" || path === "/chat/completions")) return chat(req, res, request);
      return sendJson(res, 404, { error: { code: 404, message: "File Not Found", type: "not_found_error" } });
    },
  });
}

class CutShort extends Error {}
