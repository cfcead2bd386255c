// The real llama-server for tests and benches: the cached build (scripts/llama-server builds it once per
// machine), a tiny model written from that build's own source tree, and a start that waits until it serves.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, renameSync } from "node:fs";
import { availableParallelism } from "node:os";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..");

/** What the tiny model answers: its text, the tool it calls when tools are offered, and its answer after. */
export const TINY_MODEL = {
  text: "Hello from the tiny model, which streams its answer word by word.",
  tool: "clock",
  afterTool: "All done now",
};

/** The built program's path; builds it first when this machine has none (about 15 CPU-minutes). */
export function realServerProgram() {
  return execFileSync(join(repo, "scripts", "llama-server"), { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] }).trim();
}

/**
 * The tiny model's path, written from the build's source tree the first time (about a minute) and kept beside
 * the build, keyed by the script that writes it, the context length, the tool it calls and whether its text
 * answer starts over instead of ending (`endless`).
 */
export function makeTinyModel(program, context = 8192, tool = TINY_MODEL.tool, { endless = false } = {}) {
  const script = join(here, "make-tiny-model.py");
  const variant = `${context} ${tool}${endless ? " endless" : ""}`;
  const key = createHash("sha256").update(readFileSync(script)).update(variant).digest("hex").slice(0, 16);
  const folder = join(dirname(program), "models");
  const model = join(folder, `tiny-${key}.gguf`);
  if (existsSync(model)) return model;
  mkdirSync(folder, { recursive: true });
  const partial = `${model}.${process.pid}.partial`;
  execFileSync("/usr/bin/python3", [script, join(dirname(program), "tree"), partial, "--context", String(context), "--tool", tool, ...(endless ? ["--endless"] : [])], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
  });
  // Whole or not at all, for a suite that runs beside this one.
  renameSync(partial, model);
  return model;
}

/**
 * A tiny image projector the server loads beside `model` (whose width it must end in), written the first time
 * (about half a minute: reading the model's width) and kept beside the model, keyed by the script and model.
 */
export function makeTinyProjector(program, model) {
  const script = join(here, "make-tiny-projector.py");
  const key = createHash("sha256").update(readFileSync(script)).update(model).digest("hex").slice(0, 16);
  const projector = join(dirname(model), `tiny-mmproj-${key}.gguf`);
  if (existsSync(projector)) return projector;
  const partial = `${projector}.${process.pid}.partial`;
  execFileSync("/usr/bin/python3", [script, join(dirname(program), "tree"), model, partial], { stdio: ["ignore", "ignore", "inherit"] });
  renameSync(partial, projector);
  return projector;
}

/**
 * The threads a server may use: by default it takes every core, which on a loaded machine made it about a
 * thousand times slower than two threads. LLAMA_ARG_THREADS in the environment, when set, is taken as it is.
 */
export const serverThreads = () => process.env.LLAMA_ARG_THREADS || String(Math.min(4, availableParallelism()));

/** A loopback port nothing listens on now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/**
 * Starts `program` with `args` (which must hold --port), LLAMA_ARG_THREADS set, and resolves once /health
 * answers 200 with {child, url, output()}; rejects with its last output when it exits first.
 */
export function startServer(program, args, env = {}) {
  const port = args[args.indexOf("--port") + 1];
  const url = `http://127.0.0.1:${port}`;
  const child = spawn(program, args, {
    env: { ...process.env, LLAMA_ARG_THREADS: serverThreads(), ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (part) => (output += part));
  child.stderr.on("data", (part) => (output += part));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let done = false;
    exited.then(({ code, signal }) => {
      if (done) return;
      done = true;
      reject(new Error(`${program} exited (${code ?? signal}) before it served:\n${output.split("\n").slice(-15).join("\n")}`));
    });
    const probe = async () => {
      while (!done) {
        try {
          const response = await fetch(`${url}/health`);
          await response.body?.cancel();
          if (response.ok) {
            done = true;
            return resolve({ child, url, exited, output: () => output });
          }
        } catch {
          // not listening yet
        }
        // Between probes; the probe itself is the event waited for.
        await new Promise((next) => setTimeout(next, 50));
      }
    };
    probe();
  });
}
