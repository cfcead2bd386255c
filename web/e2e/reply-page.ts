// Builds the reply-view test page (e2e/reply-page) with the page's own Vite configuration, once per run.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const WEB_DIR = fileURLToPath(new URL("..", import.meta.url));

export type ReplyWindow = Window & {
  renderReply(text: string): number;
  renderPeer(text: string): number;
  clear(): void;
};

/** Builds the page into a fresh temporary folder and returns that folder, ready for `serveStatic`. */
export async function buildReplyPage(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "morvo-reply-page-"));
  await build({
    configFile: join(WEB_DIR, "vite.config.ts"),
    root: join(WEB_DIR, "e2e/reply-page"),
    base: "/",
    logLevel: "error",
    build: { outDir, emptyOutDir: true, minify: process.env.MORVO_REPLY_PAGE_MINIFY !== "0" },
  });
  return outDir;
}
