// Builds the test pages of this folder with the page's own Vite configuration into a folder of their own,
// so the product's build never carries them.
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const WEB_DIR = fileURLToPath(new URL("../../", import.meta.url));

/**
 * Runs a build with React's production build, whatever the runner's environment says: Vite and the JSX
 * transform both read it when the build starts. The runner's own is put back, an unset one unset.
 */
export async function asProduction<T>(run: () => Promise<T>): Promise<T> {
  const environment = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    return await run();
  } finally {
    if (environment === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = environment;
  }
}

/**
 * `production` builds React as users get it; otherwise the test runner's environment gives React's
 * development build, whose checks and per-component timing marks cost far more than the page's own work.
 */
export async function buildTestPage(name: string, { production = false } = {}): Promise<{ dir: string; path: string; remove(): void }> {
  const dir = mkdtempSync(join(tmpdir(), "morvo-test-page-"));
  const building = () =>
    build({
      configFile: join(WEB_DIR, "vite.config.ts"),
      root: WEB_DIR,
      logLevel: "warn",
      build: {
        outDir: dir,
        emptyOutDir: true,
        rollupOptions: { input: { [name]: join(WEB_DIR, "e2e", "pages", `${name}.html`) } },
      },
    });
  await (production ? asProduction(building) : building());
  const path = `e2e/pages/${name}.html`;
  // The loopback server falls back to the site's index page, as the host does; here that is this page.
  copyFileSync(join(dir, path), join(dir, "index.html"));
  return { dir, path, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
