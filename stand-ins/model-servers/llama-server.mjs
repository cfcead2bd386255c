// The chat server stand-in; its command line, endpoints and script format are described in ../llama-server.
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

export function main(argv) {
  refuseUnknownOptions(argv, LLAMA_OPTIONS, "invalid argument");
  const { options } = parseCommandLine(argv);
  const host = loopbackHost(options, ["--host"]);
  const port = portOption(options, ["--port"], 8080);
  const modelName = option(options, ["-a", "--alias"], undefined) ?? option(options, ["-m", "--model"], "stand-in-model");
  const script = createScript();
  let readyAt = Date.now();
  let modelsForm = "data";
  let completions = 0;
  const apply = (given) => {
    script.reset();
    script.append(given.replies ?? []);
    readyAt = Date.now() + (given.loadMs ?? 0);
    modelsForm = given.modelsForm ?? "data";
  };
  apply(scriptFromEnvironment("STANDIN_LLAMA_SCRIPT"));
  const loading = () => Date.now() < readyAt;
  const unavailable = (res) => sendJson(res, 503, { error: { code: 503, message: "Loading model", type: "unavailable_error" } });

  const models = () => {
    const created = Math.floor(Date.now() / 1000);
    const answer = {};
    if (modelsForm !== "data") answer.models = [{ name: modelName, model: modelName, type: "model", capabilities: ["completion"] }];
    if (modelsForm !== "models") answer.object = "list";
    if (modelsForm !== "models") answer.data = [{ id: modelName, object: "model", created, owned_by: "llamacpp" }];
    return answer;
  };

  async function chat(req, res, request) {
    const body = request.json;
    if (body === null || typeof body !== "object" || !Array.isArray(body.messages)) {
      return sendJson(res, 400, { error: { code: 400, message: "the body must be a JSON object with messages", type: "invalid_request_error" } });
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

    const pieces = textPieces(reply);
    const text = pieces.join("");
    const calls = (reply.toolCalls ?? []).map((call, index) => ({
      id: call.id ?? `call_${completions}_${index}`,
      name: call.name,
      arguments: typeof call.arguments === "string" ? call.arguments : JSON.stringify(call.input ?? {}),
      pieces: Number.isSafeInteger(call.pieces) && call.pieces > 0 ? call.pieces : 3,
    }));
    const finish = reply.finishReason ?? (calls.length > 0 ? "tool_calls" : "stop");
    const promptTokens = estimateTokens(body.messages.map(contentText).join(" "));
    const usage = reply.usage ?? { prompt_tokens: promptTokens, completion_tokens: pieces.length + calls.length, total_tokens: promptTokens + pieces.length + calls.length };

    if (!body.stream) {
      const message = { role: "assistant", content: calls.length > 0 && text === "" ? null : text };
      if (calls.length > 0) {
        message.tool_calls = calls.map((call) => ({ id: call.id, type: "function", function: { name: call.name, arguments: call.arguments } }));
      }
      if (reply.error !== undefined) return sendJson(res, 500, { error: { code: 500, message: reply.error, type: "server_error" } });
      return sendJson(res, 200, { id, object: "chat.completion", created, model: modelName, choices: [{ index: 0, message, finish_reason: finish }], usage });
    }

    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
    res.flushHeaders();
    const cutAfter = Number.isSafeInteger(reply.cutAfter) ? reply.cutAfter : Infinity;
    let sent = 0;
    const event = async (value) => {
      if (sent >= cutAfter) throw new CutShort();
      if (sent > 0 && gap > 0) await sleep(gap);
      res.write(`data: ${typeof value === "string" ? value : JSON.stringify(value)}\n\n`);
      sent += 1;
    };
    const chunk = (delta, finishReason = null) => ({ id, object: "chat.completion.chunk", created, model: modelName, choices: [{ index: 0, delta, finish_reason: finishReason }] });
    try {
      await event(chunk({ role: "assistant", content: null }));
      const pauses = piecePauses(reply);
      for (const [index, piece] of pieces.entries()) {
        if (pauses[index] > 0) await sleep(pauses[index]);
        await event(chunk({ content: piece }));
      }
      for (const [index, call] of calls.entries()) {
        await event(chunk({ tool_calls: [{ index, id: call.id, type: "function", function: { name: call.name, arguments: "" } }] }));
        for (const piece of splitInPieces(call.arguments, call.pieces)) {
          await event(chunk({ tool_calls: [{ index, function: { arguments: piece } }] }));
        }
      }
      if (reply.error !== undefined) {
        await event({ error: { code: 500, message: reply.error, type: "server_error" } });
        return res.end();
      }
      await event(chunk({}, finish));
      if (body.stream_options?.include_usage) await event({ id, object: "chat.completion.chunk", created, model: modelName, choices: [], usage });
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
      if (method === "GET" && path === "/health") return loading() ? unavailable(res) : sendJson(res, 200, { status: "ok" });
      if (loading()) return unavailable(res);
      if (method === "GET" && (path === "/v1/models" || path === "/models")) return sendJson(res, 200, models());
      if (method === "POST" && (path === "/v1/chat/completions" || path === "/chat/completions")) return chat(req, res, request);
      return sendJson(res, 404, { error: { code: 404, message: "File Not Found", type: "not_found_error" } });
    },
  });
}

class CutShort extends Error {}
