// The page's side of the two local model servers: probes that tell whether a server can answer and which
// chat model it has loaded, starting a server through the host (the other one is stopped first) and
// waiting until it is ready, and the one request that makes a picture.
import { invoke, isDesktopShell } from "@/bridge/host";
import { MODEL_CATALOG, buildServerArgs, catalogEntry, type FileRole } from "./catalog";
import { defaultDirs } from "./model-files";

export { isDesktopShell };

export const IMAGE_SERVER_URL = "http://127.0.0.1:18385";
const DEFAULT_CHAT_PORT = "18384";
const PROBE_TIMEOUT_MS = 1500;
const CHAT_CONTEXT_CAP = 16384;
const IMAGE_MODEL = "flux2-klein-4b";

const SETUP_HINT =
  " Check that the runtime folder holds the server program and the models folder the model's files " +
  "(scripts/dev-root makes a development root with stand-in servers and placeholder models).";

/** The on-device chat server as the page last found it. */
export type ServerState = "unknown" | "missing" | "starting" | "up" | "error" | "down" | "damaged";

export interface LocalServerResult {
  ok: boolean;
  message?: string;
  /** The server refused the model's file as damaged: starting it again would fail the same way. */
  damaged?: boolean;
}

/** How long a start waits for its server: `rounds` probes, `waitMs` apart. */
export interface ReadinessWait {
  rounds?: number;
  waitMs?: number;
}

export interface ImageServerOptions extends ReadinessWait {
  /** The image server's address; its port is the one the server is told to listen on. */
  serverUrl?: string;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A rejected host command carries its text as a plain string; anything else is described. */
function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The port written in an address ("http://host:8080/v1" → "8080"), or null when it names none. */
export function portOf(address: string): string | null {
  const afterScheme = address.match(/^[A-Za-z][A-Za-z0-9+.-]*:\/\/([^/?#]*)/);
  if (!afterScheme) return null;
  const hostAndPort = afterScheme[1].slice(afterScheme[1].lastIndexOf("@") + 1);
  const port = hostAndPort.match(/:(\d+)$/);
  // "[::1]" ends in "1]" and so never matches; "[::1]:8080" does.
  return port ? port[1] : null;
}

async function answersOk(url: string): Promise<boolean> {
  try {
    const response = await fetch(url, { signal: AbortSignal.timeout(PROBE_TIMEOUT_MS) });
    await response.body?.cancel().catch(() => {});
    return response.ok;
  } catch {
    return false;
  }
}

export function isChatServerHealthy(baseUrl: string): Promise<boolean> {
  const root = baseUrl.replace(/\/v1\/?$/, "");
  return answersOk(`${root}/health`);
}

/** The names a models answer gives: each `models[].model`, then each `data[].id` (absent ones as ""). */
function loadedNames(answer: unknown): string[] {
  if (answer === null || typeof answer !== "object") return [];
  const names: string[] = [];
  const collect = (list: unknown, field: string) => {
    if (!Array.isArray(list)) return;
    for (const element of list) {
      const value = element !== null && typeof element === "object" ? (element as Record<string, unknown>)[field] : undefined;
      names.push(typeof value === "string" ? value : "");
    }
  };
  collect((answer as Record<string, unknown>).models, "model");
  collect((answer as Record<string, unknown>).data, "id");
  return names;
}

/** The catalogue id of the model the chat server runs, named by its alias or by its main file's path. */
export async function getLoadedChatModel(baseUrl: string): Promise<string | null> {
  let answer: unknown;
  try {
    const response = await fetch(`${baseUrl.replace(/\/$/, "")}/models`, { signal: AbortSignal.timeout(PROBE_TIMEOUT_MS) });
    answer = await response.json();
  } catch {
    return null;
  }
  const names = loadedNames(answer);
  for (const entry of Object.values(MODEL_CATALOG)) {
    const mainFile = entry.files[0].filename;
    if (names.some((name) => name === entry.id || name.endsWith(mainFile))) return entry.id;
  }
  return null;
}

/** What the user reads when the chat server gave up on a model file it could not read. */
export const DAMAGED_MODEL_TEXT = "The model file is damaged, so the on-device model can't load it.";

/**
 * Whether the server's last lines say a model file is damaged: its GGUF reader (named after the file or
 * the reader it was given, as builds differ) refused the file (bad
 * magic, a truncated file, counts or sizes past what the file holds). A file it could not open at all
 * is not damaged.
 */
export function saysModelFileDamaged(lines: string): boolean {
  return lines
    .split("\n")
    .some((line) => (/gguf_init_from_(file|reader)/.test(line) && !/failed to open GGUF file/.test(line)) || /not within the file bounds|corrupted or incomplete/.test(line));
}

export async function startChatServer(
  baseUrl: string,
  modelId: string,
  speculative = false,
  wait: ReadinessWait = {},
): Promise<LocalServerResult> {
  if (!isDesktopShell()) return { ok: false, message: "Start llama-server yourself, or open the Morvo AI app." };
  const entry = catalogEntry(modelId);
  if (!entry) return { ok: false, message: `Unknown model ${modelId}.` };
  const { rounds = 90, waitMs = 1000 } = wait;

  let runtime: string;
  try {
    let models: string;
    [runtime, models] = await defaultDirs();
    // The image server shares the memory the chat model needs; a failure to stop it must not block chat.
    await invoke("stop_sidecar", { name: "sd" }).catch(() => {});
    const args = [
      ...buildServerArgs(entry, `${models}/${modelId}`, { speculativeDecoding: speculative }),
      "--alias", modelId,
      "--host", "127.0.0.1",
      "--port", portOf(baseUrl) ?? DEFAULT_CHAT_PORT,
      "--ctx-size", String(Math.min(entry.contextWindow, CHAT_CONTEXT_CAP)),
      "-ngl", "99",
    ];
    await invoke("start_sidecar", { name: "llama", binary: `${runtime}/llama/llama-server`, args });
  } catch (error) {
    return { ok: false, message: failureText(error) };
  }

  for (let round = 0; round < rounds; round += 1) {
    // The model probe only means something once the server says it can serve.
    if ((await isChatServerHealthy(baseUrl)) && (await getLoadedChatModel(baseUrl)) === modelId) return { ok: true };
    // A server that gave up (a file it cannot load) is not waited for: its own last lines say why.
    const ended = await invoke<string | null>("sidecar_ended", { name: "llama" }).catch(() => null);
    if (typeof ended === "string") {
      if (saysModelFileDamaged(ended)) {
        // The server's own lines belong in the log; the user reads what happened to the file.
        console.warn(`[vuri] llama-server stopped before it was ready, with ${ended}`);
        return { ok: false, message: DAMAGED_MODEL_TEXT, damaged: true };
      }
      return { ok: false, message: `llama-server stopped before it was ready, with ${ended}` };
    }
    await sleep(waitMs);
  }
  return { ok: false, message: `llama-server did not become ready.${SETUP_HINT}` };
}

export function isImageServerUp(serverUrl: string = IMAGE_SERVER_URL): Promise<boolean> {
  return answersOk(`${serverUrl}/sdapi/v1/options`);
}

export async function startImageServer(options: ImageServerOptions = {}): Promise<LocalServerResult> {
  const { serverUrl = IMAGE_SERVER_URL, rounds = 120, waitMs = 1000 } = options;
  if (await isImageServerUp(serverUrl)) return { ok: true };
  if (!isDesktopShell()) return { ok: false, message: "Image generation runs in the Morvo AI app." };

  try {
    const [runtime, models] = await defaultDirs();
    const entry = MODEL_CATALOG[IMAGE_MODEL];
    const folder = `${models}/${IMAGE_MODEL}`;
    const fileOf = (role: FileRole) => `${folder}/${entry.files.find((file) => file.role === role)!.filename}`;
    const args = [
      "--diffusion-model", fileOf("main"),
      "--llm", fileOf("text-encoder"),
      "--vae", fileOf("vae"),
      "--listen-ip", "127.0.0.1",
      "--listen-port", portOf(serverUrl) ?? portOf(IMAGE_SERVER_URL)!,
      "--diffusion-fa",
    ];
    // Both servers do not fit in memory together: a chat server that cannot be stopped keeps this one off.
    await invoke("stop_sidecar", { name: "llama" });
    await invoke("start_sidecar", { name: "sd", binary: `${runtime}/sd/sd-server`, args });
  } catch (error) {
    return { ok: false, message: failureText(error) };
  }

  for (let round = 0; round < rounds; round += 1) {
    if (await isImageServerUp(serverUrl)) return { ok: true };
    await sleep(waitMs);
  }
  return { ok: false, message: `sd-server did not become ready.${SETUP_HINT}` };
}

/** One 512×512 picture in four steps; resolves with a data URL. Only `signal` limits how long it may take. */
export async function generateLocalImage(
  prompt: string,
  signal?: AbortSignal,
  serverUrl: string = IMAGE_SERVER_URL,
): Promise<string> {
  const response = await fetch(`${serverUrl}/sdapi/v1/txt2img`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ prompt, steps: 4, cfg_scale: 1, width: 512, height: 512, seed: -1 }),
    signal,
  });
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (parsed !== null && typeof parsed === "object") answer = parsed as Record<string, unknown>;
  } catch (error) {
    // An aborted read is the caller's cancel, not an unreadable body.
    if (signal?.aborted) throw error;
  }
  const first = Array.isArray(answer.images) ? answer.images[0] : undefined;
  if (!response.ok || typeof first !== "string") {
    // The real server fails with {error: "server_error", message}: the message is the one that explains.
    const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
    const reason = text(answer.message) ?? text(answer.error);
    throw new Error(reason ?? `image generation failed (HTTP ${response.status})`);
  }
  return first.startsWith("data:") ? first : `data:image/png;base64,${first}`;
}
