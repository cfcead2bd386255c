// Builds the test pages of this folder with the page's own Vite configuration into a folder of their own,
// so the product's build never carries them.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const WEB_DIR = fileURLToPath(new URL("../../", import.meta.url));

export async function buildTestPage(name: string): Promise<{ dir: string; path: string; remove(): void }> {
  const dir = mkdtempSync(join(tmpdir(), "morvo-test-page-"));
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
  const path = `e2e/pages/${name}.html`;
  // The loopback server falls back to the site's index page, as the host does; here that is this page.
  copyFileSync(join(dir, path), join(dir, "index.html"));
  return { dir, path, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
