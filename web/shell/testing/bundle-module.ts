// Test support: one page module bundled into a single ES module text, for pages that do not ship it on
// their own (a blank Chromium page, a script run inside the real window).
import { fileURLToPath } from "node:url";
import { build, type Rolldown } from "vite";

const WEB_ROOT = fileURLToPath(new URL("../..", import.meta.url));

/** The module at `entry` (relative to web/), with everything it imports, as one ES module. */
export async function bundleModule(entry: string): Promise<string> {
  const output = (await build({
    configFile: false,
    logLevel: "silent",
    root: WEB_ROOT,
    resolve: { alias: { "@": WEB_ROOT } },
    build: {
      write: false,
      minify: false,
      lib: { entry: `${WEB_ROOT}/${entry}`, formats: ["es"], fileName: "bundle" },
    },
  })) as Rolldown.RolldownOutput | Rolldown.RolldownOutput[];
  const first = Array.isArray(output) ? output[0] : output;
  const chunk = first.output.find((item) => item.type === "chunk");
  if (!chunk || chunk.type !== "chunk") throw new Error(`bundling ${entry} produced no code`);
  return chunk.code;
}
