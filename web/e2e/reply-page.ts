// Builds the reply-view test page (e2e/reply-page) with the page's own Vite configuration, once per run.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { asProduction } from "./pages/build-pages";

const WEB_DIR = fileURLToPath(new URL("..", import.meta.url));

export type ReplyWindow = Window & {
  renderReply(text: string): number;
  /** `whole` (the default): every piece drawn, not only those near the screen. */
  drawReply(text: string, whole?: boolean): Promise<{ ms: number; longest: number; idle: number }>;
  renderPeer(text: string): number;
  freshPipeline(): void;
  clear(): void;
  renderGrowing(text: string, ends: number[]): string[];
  renderWhole(text: string): string;
};

/** Builds the page into a fresh temporary folder and returns that folder, ready for `serveStatic`. */
export async function buildReplyPage(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "morvo-reply-page-"));
  // The page is timed as users run it: React's production build.
  await asProduction(() =>
    build({
      configFile: join(WEB_DIR, "vite.config.ts"),
      root: join(WEB_DIR, "e2e/reply-page"),
      base: "/",
      logLevel: "error",
      build: { outDir, emptyOutDir: true, minify: true },
    }),
  );
  return outDir;
}

/** The benchmark's target: rendering a reply costs at most this many times a plain CommonMark conversion. */
export const RENDER_TARGET = 3;

/**
 * The bound the Chromium check holds the reply view to, against the same conversion in the same page: the
 * benchmark's target with room for a loaded two-core machine. A renderer that grows faster than the text,
 * or freezes, misses it by orders of magnitude.
 */
export const RENDER_BOUND = 10 * RENDER_TARGET;
