// Bundles one of the page's modules as a classic script, so that a test or benchmark can run the page's own
// code inside the real window through its test script. The path import lets callers outside web/ use it.
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "../../../../web/node_modules/vite/dist/node/index.js";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../../..");

/** The script text that defines `window[name]` with the entry's exports. */
export async function bundleForPage(entry: string, name: string): Promise<string> {
  const output = await build({
    configFile: false,
    mode: "production",
    oxc: { jsx: { runtime: "automatic", development: false } },
    logLevel: "silent",
    root: join(repo, "web"),
    resolve: { alias: { "@": join(repo, "web") } },
    // Library builds leave this to their consumer; the window has no `process`.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: { write: false, minify: true, lib: { entry, formats: ["iife"], name } },
  });
  const [result] = Array.isArray(output) ? output : [output];
  return (result as { output: { code: string }[] }).output[0].code;
}
