// Deep links in the real window: the application holds its single-instance name on a private session bus,
// a second launch with a link hands it over and exits, and the page hears of it once; the link the
// application was started with is kept for "get_current".
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startBus, type Bus } from "./bus";
import { executable, launch, sandbox, type Sandbox } from "./harness";

// The page's side: listens first, asks for the start-up link, says it is ready, then collects the
// events until the closing link arrives.
const PAGE = `(async () => {
  const handler = window.webkit.messageHandlers.morvoTest;
  const report = (value) => handler.postMessage({ report: value });
  try {
    const shell = window.__MORVO_INTERNALS__;
    const events = [];
    await shell.listen("deep-link://new-url", (event) => events.push(event.payload));
    const current = await shell.invoke("plugin:deep-link|get_current");
    await report({ ready: true, current });
    const deadline = Date.now() + 30000;
    const done = () => events.some((payload) => JSON.stringify(payload).includes("closing"));
    while (!done() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    await report({ events, current: await shell.invoke("plugin:deep-link|get_current") });
  } catch (error) {
    await report({ scriptError: String(error && error.stack || error) });
  }
  await handler.postMessage({ quit: true });
})();`;

interface Primary {
  child: ChildProcessWithoutNullStreams;
  reports: any[];
  next(): Promise<any>;
  exited: Promise<number | null>;
  output(): string;
}

function startPrimary(box: Sandbox, env: Record<string, string>, firstLink: string | null): Primary {
  const script = join(box.dir, "deep-link-page.js");
  writeFileSync(script, PAGE);
  const args = [`--test-script=${script}`, "--test-single-instance", ...(firstLink ? [firstLink] : [])];
  const child = spawn(executable, args, { env: { ...process.env, ...box.env, ...env } as Record<string, string> });
  const reports: any[] = [];
  const waiting: ((value: any) => void)[] = [];
  let stdout = "";
  let stderr = "";
  child.stdout.setEncoding("utf8").on("data", (chunk: string) => {
    stdout += chunk;
    const lines = stdout.split("\n");
    stdout = lines.pop() ?? "";
    for (const line of lines) {
      if (!line.startsWith("MORVO-TEST ")) continue;
      const report = JSON.parse(line.slice(11));
      const taker = waiting.shift();
      if (taker) taker(report);
      else reports.push(report);
    }
  });
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  return {
    child,
    reports,
    exited,
    output: () => stderr,
    next: () =>
      new Promise((resolve, reject) => {
        if (reports.length) return resolve(reports.shift());
        const timer = setTimeout(() => reject(new Error(`no report from the window; stderr:\n${stderr}`)), 60_000);
        waiting.push((value) => {
          clearTimeout(timer);
          resolve(value);
        });
      }),
  };
}

describe("deep links", () => {
  let bus: Bus;
  beforeAll(async () => {
    bus = await startBus();
  });
  afterAll(() => bus?.stop());

  it("keeps the start-up link, and passes a second launch's link to the page once", async () => {
    const box = sandbox();
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
    const primary = startPrimary(box, env, "vedadav-desktop://auth?code=from-first-launch");
    try {
      const ready = await primary.next();
      expect(ready.scriptError).toBeUndefined();
      expect(ready).toEqual({ ready: true, current: ["vedadav-desktop://auth?code=from-first-launch"] });

      // Each later launch finds the running instance, hands over its link and ends at once.
      for (const link of [
        "vedadav-desktop://auth?code=second",
        "https://example.com/another-scheme",
        "vedadav-desktop://settings?code=other-host",
        "vedadav-desktop://auth?closing=1",
      ]) {
        const second = await launch([link], { ...box.env, ...env }, 30_000);
        expect(second.code, second.stderr).toBe(0);
        expect(second.reports).toEqual([]);
      }

      const seen = await primary.next();
      expect(seen.scriptError).toBeUndefined();
      expect(seen.events).toEqual([
        ["vedadav-desktop://auth?code=second"],
        ["vedadav-desktop://settings?code=other-host"],
        ["vedadav-desktop://auth?closing=1"],
      ]);
      expect(seen.current).toEqual(["vedadav-desktop://auth?closing=1"]);
      expect(await primary.exited).toBe(0);
    } finally {
      primary.child.kill("SIGKILL");
    }
  });

  it("answers null for get_current when the application was started without a link", async () => {
    const box = sandbox();
    const primary = startPrimary(box, { DBUS_SESSION_BUS_ADDRESS: bus.address }, null);
    try {
      const ready = await primary.next();
      expect(ready).toEqual({ ready: true, current: null });
      const closing = await launch(["vedadav-desktop://auth?closing=1"], { ...box.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, 30_000);
      expect(closing.code, closing.stderr).toBe(0);
      const seen = await primary.next();
      expect(seen.events).toEqual([["vedadav-desktop://auth?closing=1"]]);
    } finally {
      primary.child.kill("SIGKILL");
    }
  });
});
