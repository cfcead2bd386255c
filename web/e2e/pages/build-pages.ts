// Builds the test pages of this folder with the page's own Vite configuration into a folder of their own,
// so the product's build never carries them.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const WEB_DIR = fileURLToPath(new URL("../../", import.meta.url));

/**
 * `production` builds React as users get it; otherwise the test runner's environment gives React's
 * development build, whose checks and per-component timing marks cost far more than the page's own work.
 */
export async function buildTestPage(name: string, { production = false } = {}): Promise<{ dir: string; path: string; remove(): void }> {
  const dir = mkdtempSync(join(tmpdir(), "morvo-test-page-"));
  // Vite and the JSX transform both read the environment when the build starts; the runner's own is put back.
  const environment = process.env.NODE_ENV;
  if (production) process.env.NODE_ENV = "production";
  try {
    await build({
      configFile: join(WEB_DIR, "vite.config.ts"),
      root: WEB_DIR,
      logLevel: "warn",
      build: {
        outDir: dir,
        emptyOutDir: true,
        rollupOptions: { input: { [name]: join(WEB_DIR, "e2e", "pages", `${name}.html`) } },
      },
    });
  } finally {
    process.env.NODE_ENV = environment;
  }
  const path = `e2e/pages/${name}.html`;
  // The loopback server falls back to the site's index page, as the host does; here that is this page.
  copyFileSync(join(dir, path), join(dir, "index.html"));
  return { dir, path, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
