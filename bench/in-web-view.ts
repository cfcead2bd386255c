// Runs an expression in the app's web view through its test script and answers what it resolved with.
// The benchmarks that time the page's own code share it.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const buildDir = process.env.MORVO_BUILD_DIR || join(repo, "build", "host");

/**
 * `prelude` runs first (a bundle defining globals); `expression` is awaited and its value reported. The
 * app gets a data folder of its own, inside `dataParent` when given (removed afterwards either way).
 */
export async function runInWebView<T>(prelude: string, expression: string, dataParent: string = tmpdir()): Promise<T> {
  const work = mkdtempSync(join(dataParent, "morvo-bench-view-"));
  try {
    const script = join(work, "page.js");
    writeFileSync(
      script,
      `${prelude}
      (async () => {
        const t = window.webkit.messageHandlers.morvoTest;
        try { await t.postMessage({ report: { value: await (${expression}) } }); }
        catch (error) { await t.postMessage({ report: { error: String(error) } }); }
        await t.postMessage({ quit: true });
      })();`,
    );
    const child = spawn(join(buildDir, "morvo-ai-desktop"), [`--test-script=${script}`], {
      env: { ...process.env, XDG_DATA_HOME: join(work, "data"), XDG_CACHE_HOME: join(work, "cache") },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let stdout = "";
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
    await new Promise((done) => child.on("exit", done));
    const line = stdout.split("\n").find((l) => l.startsWith("MORVO-TEST "));
    if (!line) throw new Error(`the web view reported nothing:\n${stdout}`);
    const report = JSON.parse(line.slice(11));
    if ("error" in report) throw new Error(report.error);
    return report.value as T;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/**
 * Runs `script` in the bare WebKitGTK window (`peerProgram`) on the page at `url` and answers the reports it
 * posted, one per case; a case that failed, or a count other than `expected`, fails the run.
 */
export async function reportsFromPeerWindow<T>(peerProgram: string, script: string, url: string, expected: number): Promise<T[]> {
  const child = spawn(peerProgram, [script, url], { stdio: ["ignore", "pipe", "inherit"] });
  let stdout = "";
  child.stdout.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
  await new Promise((done) => child.on("exit", done));
  const reports = stdout
    .split("\n")
    .filter((line) => line.startsWith("MORVO-TEST "))
    .map((line) => JSON.parse(line.slice(11)));
  const failed = reports.find((report) => report.error);
  if (failed || reports.length !== expected) throw new Error(`the WebKitGTK run failed: ${failed?.error ?? stdout}`);
  return reports;
}
