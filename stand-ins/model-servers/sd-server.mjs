// The image server stand-in; its command line, endpoints and script format are described in ../sd-server.
import { createHash } from "node:crypto";
import { loopbackHost, option, parseCommandLine, portOption, refuseUnknownOptions } from "./cli.mjs";
import { solidPng } from "./png.mjs";
import { createScript } from "../scripted-model/script.mjs";
import { scriptFromEnvironment, sendJson, serve, sleep } from "./server.mjs";

const clampSize = (value) => (Number.isSafeInteger(value) && value > 0 ? Math.min(value, 1024) : 512);

/** The colour of a prompt's picture: the first three bytes of its SHA-256, so equal prompts match. */
export function promptColour(prompt) {
  const digest = createHash("sha256").update(String(prompt)).digest();
  return [digest[0], digest[1], digest[2]];
}

// The options the app passes, spelled as the real server's help lists them, with their aliases; true for
// an option that takes a value. Its flash-attention switches take none.
const SD_OPTIONS = {
  "-m": true, "--model": true, "--diffusion-model": true, "--llm": true, "--vae": true,
  "--listen-ip": true, "--listen-port": true, "--diffusion-fa": false, "--fa": false,
};

export async function main(argv) {
  refuseUnknownOptions(argv, SD_OPTIONS, "unknown argument");
  const { options } = parseCommandLine(argv);
  const host = loopbackHost(options, ["--listen-ip"]);
  const port = portOption(options, ["--listen-port"], 1234);
  const modelName = option(options, ["--diffusion-model", "-m", "--model"], "stand-in-image-model");
  const script = createScript();
  const initial = scriptFromEnvironment("STANDIN_SD_SCRIPT");
  script.append(initial.replies ?? []);
  // The real server loads its models before it listens, so "loading" here means not listening yet.
  if (initial.loadMs) await sleep(initial.loadMs);

  async function txt2img(res, request) {
    const body = request.json;
    if (body === null || typeof body !== "object") return sendJson(res, 400, { error: "invalid request body" });
    const prompt = typeof body.prompt === "string" ? body.prompt : "";
    const reply =
      script.take((match) => (typeof match === "string" ? prompt.includes(match) : match.prompt === undefined || prompt.includes(match.prompt))) ?? {};
    if (Number.isFinite(reply.delayMs) && reply.delayMs > 0) await sleep(reply.delayMs);
    if (reply.error !== undefined || (reply.status !== undefined && reply.status !== 200)) {
      const failure = reply.body ?? { error: reply.error ?? "stand-in failure" };
      return sendJson(res, reply.status ?? 500, failure);
    }
    const png = solidPng(clampSize(body.width), clampSize(body.height), reply.colour ?? promptColour(prompt));
    const base64 = png.toString("base64");
    const image = reply.image === "dataUrl" ? `data:image/png;base64,${base64}` : base64;
    return sendJson(res, 200, { images: [image], parameters: body, info: JSON.stringify({ prompt, model: modelName }) });
  }

  serve({
    program: "sd-server",
    argv,
    host,
    port,
    control: {
      state: () => ({ program: "sd-server", argv, options, pid: process.pid, model: modelName, pending: script.pending() }),
      setScript: (given) => {
        script.reset();
        script.append(given.replies ?? []);
      },
      appendReplies: (replies) => script.append(replies),
    },
    async handle(req, res, request) {
      const { method, path } = request;
      if (method === "GET" && path === "/sdapi/v1/options") {
        return sendJson(res, 200, { samples_format: "png", sd_model_checkpoint: modelName });
      }
      if (method === "POST" && path === "/sdapi/v1/txt2img") return txt2img(res, request);
      return sendJson(res, 404, { error: "not found" });
    },
  });
}
