// The real application window under the virtual display: its size, the embedded page, persistence,
// the bridge's refusals and ordering, the permission decisions, and how long its processes keep memory they free.
import { execFileSync } from "node:child_process";
import { chmodSync, closeSync, existsSync, openSync, readdirSync, readFileSync, readSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { launch, onlyReport, repo, runInPage, sandbox } from "./harness";

const REFUSED_OPEN = "Command plugin:opener|open_url not allowed by ACL";

describe("the window", () => {
  it("opens at 1100 x 760 and cannot be made smaller than 800 x 520", async () => {
    const run = await runInPage(sandbox(), async (report, host) => {
      // The display server answers a resize when it gets to it, and a request made while the window is still
      // settling from the last one can be dropped: wait for the size expected, asking again every 2 s (10 s at most).
      const resized = async (to: [number, number], expected: { width: number; height: number }) => {
        const until = Date.now() + 10_000;
        let askedAt = 0;
        let size = await host({ size: true });
        while (JSON.stringify(size) !== JSON.stringify(expected) && Date.now() < until) {
          if (Date.now() - askedAt >= 2_000) {
            await host({ resize: to });
            askedAt = Date.now();
          }
          await new Promise((done) => setTimeout(done, 50));
          size = await host({ size: true });
        }
        return size;
      };
      const sizes: unknown[] = [await host({ size: true })];
      sizes.push(await resized([500, 300], { width: 800, height: 520 }));
      sizes.push(await resized([1300, 900], { width: 1300, height: 900 }));
      await report({ sizes, title: document.title });
    });
    const { sizes } = onlyReport(run);
    expect(sizes).toEqual([
      { width: 1100, height: 760 },
      { width: 800, height: 520 },
      { width: 1300, height: 900 },
    ]);
  });

  it("shows the page from the embedded table and serves the page shell for unknown paths", async () => {
    const run = await runInPage(sandbox(), async (report) => {
      const get = async (path: string) => {
        const response = await fetch(path);
        return { status: response.status, type: response.headers.get("content-type"), text: await response.text() };
      };
      const script = document.querySelector<HTMLScriptElement>("script[type=module][src]")?.getAttribute("src") ?? "";
      await report({
        href: location.href,
        index: await get("/index.html"),
        settings: await get("/settings"),
        script: { path: script, ...(await get(script)) },
      });
    });
    const report = onlyReport(run);
    const dist = process.env.MORVO_WEB_DIST || join(repo, "web", "dist");
    const shell = readFileSync(join(dist, "index.html"), "utf8");
    expect(report.href).toBe("morvo://localhost/index.html");
    expect(report.index).toEqual({ status: 200, type: "text/html", text: shell });
    expect(report.settings).toEqual({ status: 200, type: "text/html", text: shell });
    expect(report.script.path).toMatch(/^\/assets\/.+\.js$/);
    expect(report.script.type).toBe("text/javascript");
    const built = join(dist, report.script.path);
    expect(existsSync(built)).toBe(true);
    expect(report.script.text).toBe(readFileSync(built, "utf8"));
  });

  it("keeps local storage across a restart", async () => {
    const box = sandbox();
    const first = await runInPage(box, async (report) => {
      const before = localStorage.getItem("vuri:restart-check");
      localStorage.setItem("vuri:restart-check", "kept");
      await report({ before });
    });
    expect(onlyReport(first)).toEqual({ before: null });
    const second = await runInPage(box, async (report) => {
      await report({ after: localStorage.getItem("vuri:restart-check") });
    });
    expect(onlyReport(second)).toEqual({ after: "kept" });
  });
});

describe("calls from the page", () => {
  it("rejects with plain strings and refuses ungranted plugin commands", async () => {
    const box = sandbox();
    const run = await runInPage(box, async (report) => {
      const internals = (window as any).__MORVO_INTERNALS__;
      const outcome = async (cmd: string, args: unknown) => {
        try {
          return { resolved: await internals.invoke(cmd, args) };
        } catch (error) {
          return { type: typeof error, rejected: error };
        }
      };
      await report({
        missingKey: await outcome("open_url", {}),
        unknown: await outcome("open_url ", { url: "https://example.com" }),
        exit: await outcome("plugin:process|exit", {}),
        http: await outcome("plugin:opener|open_url", { url: "http://example.com/" }),
        mailto: await outcome("plugin:opener|open_url", { url: "mailto:someone@example.com" }),
        https: await outcome("plugin:opener|open_url", { url: "https://example.com/a b?c=d" }),
        name: await outcome("plugin:app|name", {}),
        stillAlive: true,
      });
    });
    const report = onlyReport(run);
    expect(report.missingKey).toEqual({
      type: "string",
      rejected: "invalid args `url` for command `open_url`: command open_url missing required key url",
    });
    expect(report.unknown).toEqual({ type: "string", rejected: "Command open_url  not found" });
    expect(report.exit).toEqual({ type: "string", rejected: "Command plugin:process|exit not allowed by ACL" });
    expect(report.http).toEqual({ type: "string", rejected: REFUSED_OPEN });
    expect(report.mailto).toEqual({ type: "string", rejected: REFUSED_OPEN });
    expect(report.https).toEqual({ resolved: null });
    expect(report.name).toEqual({ resolved: "Morvo AI" });
    expect(report.stillAlive).toBe(true);
    // xdg-open is started for the https address only, with the address as one argument.
    await vi.waitFor(() => expect(box.opened()).toEqual(["https://example.com/a b?c=d"]));
  });

  it("answers the window's own commands from the window itself", async () => {
    const run = await runInPage(sandbox(), async (report, host) => {
      const internals = (window as any).__MORVO_INTERNALS__;
      const ask = (cmd: string) => internals.invoke(cmd, {}).catch((error: unknown) => ({ rejected: error }));
      const answers: Record<string, unknown> = {};
      for (const command of [
        "title", "get_all_windows", "is_maximized", "is_minimized", "is_fullscreen", "is_focused", "is_visible",
        "is_decorated", "is_resizable", "is_closable", "is_maximizable", "is_minimizable", "is_enabled",
        "is_always_on_top", "scale_factor", "inner_size", "outer_size", "inner_position", "outer_position",
        "theme", "start_dragging",
      ]) {
        answers[command] = await ask(`plugin:window|${command}`);
      }
      answers.webview_size = await ask("plugin:webview|webview_size");
      // Granted, but with no row here.
      answers.missing = await ask("plugin:window|cursor_position");
      await report({ answers, size: await host({ size: true }) });
    });
    const { answers, size } = onlyReport(run);
    // The window's own size as GTK gives it to the host, to check the commands' against.
    expect(size).toEqual({ width: 1100, height: 760 });
    expect(answers).toEqual({
      title: "Morvo AI",
      get_all_windows: ["main"],
      is_maximized: false,
      is_minimized: false,
      is_fullscreen: false,
      is_focused: expect.any(Boolean),
      is_visible: true,
      is_decorated: true,
      is_resizable: true,
      is_closable: true,
      is_maximizable: true,
      is_minimizable: true,
      is_enabled: true,
      is_always_on_top: false,
      scale_factor: 1,
      inner_size: size,
      outer_size: size,
      inner_position: { x: expect.any(Number), y: expect.any(Number) },
      outer_position: answers.inner_position,
      theme: expect.stringMatching(/^(dark|light)$/),
      start_dragging: null,
      webview_size: size,
      missing: { rejected: "plugin:window|cursor_position is not supported on this platform" },
    });
  });

  it("refuses calls from a sandboxed frame and calls with a wrong token, and runs nothing", async () => {
    const box = sandbox();
    const run = await runInPage(box, async (report) => {
      const handler = (window as any).webkit.messageHandlers.morvo;
      const forged = await handler.postMessage({
        token: "0".repeat(48),
        id: 1,
        cmd: "plugin:opener|open_url",
        args: { url: "https://wrong-token.example/" },
      });
      const untokened = await handler.postMessage({ id: 2, cmd: "open_url", args: { url: "https://no-token.example/" } });
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = `<script>
        (async () => {
          const seen = { internals: typeof window.__MORVO_INTERNALS__, handler: typeof window.webkit?.messageHandlers?.morvo };
          try {
            seen.reply = await window.webkit.messageHandlers.morvo.postMessage(
              { token: "guess", id: 1, cmd: "plugin:opener|open_url", args: { url: "https://frame.example/" } });
            seen.own = await window.webkit.messageHandlers.morvo.postMessage(
              { id: 2, cmd: "open_url", args: { url: "https://frame-own.example/" } });
          } catch (error) { seen.error = String(error); }
          parent.postMessage(seen, "*");
        })();
      <\/script>`;
      const fromFrame = new Promise((done) => addEventListener("message", (event) => done(event.data), { once: true }));
      document.body.append(frame);
      const frameSaw = await fromFrame;
      await new Promise((done) => setTimeout(done, 500));
      await report({ forged, untokened, frameSaw });
    });
    const report = onlyReport(run);
    expect(report.forged).toEqual({ ok: false, error: REFUSED_OPEN });
    expect(report.untokened).toEqual({ ok: false, error: "Command open_url not allowed by ACL" });
    expect(report.frameSaw).toEqual({
      internals: "undefined",
      handler: "object",
      reply: { ok: false, error: REFUSED_OPEN },
      own: { ok: false, error: "Command open_url not allowed by ACL" },
    });
    expect(box.opened()).toEqual([]);
  });

  it("delivers an event emitted before a reply ahead of that reply", async () => {
    const run = await runInPage(sandbox(), async (report) => {
      const internals = (window as any).__MORVO_INTERNALS__;
      const order: string[] = [];
      await internals.listen("ping", (event: any) => order.push(`event ${event.payload}`));
      await internals.invoke("plugin:event|emit", { event: "ping", payload: 1 }).then(() => order.push("reply 1"));
      await Promise.all([
        internals.invoke("plugin:event|emit", { event: "ping", payload: 2 }).then(() => order.push("reply 2")),
        internals.invoke("plugin:event|emit", { event: "ping", payload: 3 }).then(() => order.push("reply 3")),
      ]);
      await report({ order });
    });
    expect(onlyReport(run).order).toEqual(["event 1", "reply 1", "event 2", "reply 2", "event 3", "reply 3"]);
  });
});

describe("a reloaded page", () => {
  // The reader answers the base64 text it was given. The call of the first page ("b2xk") is held until
  // the reloaded page's call ("bmV3") has started, and answers well before it: the old page's result
  // reaches the new page while the new page waits for a call that carries the same number.
  it("never receives a result meant for the page it replaced", async () => {
    const box = sandbox();
    const reader = join(box.dir, "slow-reader");
    const go = join(box.dir, "go");
    writeFileSync(
      reader,
      `#!/bin/sh
input=$(cat)
if [ "$input" = "b2xk" ]; then
  while [ ! -e '${go}' ]; do sleep 0.05; done
else
  touch '${go}'
  sleep 3
fi
printf '"%s"\\n' "$input"
`,
    );
    chmodSync(reader, 0o755);
    const run = await runInPage(
      box,
      async (report) => {
        const internals = (window as any).__MORVO_INTERNALS__;
        if (!localStorage.getItem("reloaded")) {
          localStorage.setItem("reloaded", "1");
          internals.invoke("pdf_text", { base64: "b2xk" }).catch(() => {});
          await new Promise((done) => setTimeout(done, 200));
          location.reload();
          await new Promise(() => {}); // this document goes away; the script runs again in the new one
        }
        await report({ value: await internals.invoke("pdf_text", { base64: "bmV3" }) });
      },
      { env: { MORVO_PDF_READER: reader }, timeoutMs: 90_000 },
    );
    expect(onlyReport(run)).toEqual({ value: "bmV3" });
  });
});

describe("the process plugin", () => {
  it("restarts the application when the page asks", async () => {
    const run = await runInPage(sandbox(), async (report) => {
      const internals = (window as any).__MORVO_INTERNALS__;
      const round = Number(localStorage.getItem("restart-round") ?? "0") + 1;
      localStorage.setItem("restart-round", String(round));
      await report({ round });
      if (round === 1) {
        await internals.invoke("plugin:process|restart", {});
        await new Promise(() => {}); // the application goes away and comes back with this script
      }
    });
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports).toEqual([{ round: 1 }, { round: 2 }]);
  });
});

describe("permissions", () => {
  // In the page: asks for each set of devices in turn and says what came of it.
  async function askFor(report: (value: unknown) => Promise<void>, _host: unknown, requests: MediaStreamConstraints[]) {
    const outcomes: unknown[] = [];
    for (const constraints of requests) {
      try {
        const stream = await navigator.mediaDevices.getUserMedia(constraints);
        outcomes.push({ granted: stream.getTracks().map((track) => track.kind).sort() });
        stream.getTracks().forEach((track) => track.stop());
      } catch (error) {
        outcomes.push({ refused: (error as Error).name });
      }
    }
    await report(outcomes);
  }

  // The dialog is scripted here; the lines it leaves on standard output say when it came up.
  it("grants the microphone alone without the dialog; the pair with the camera brings the dialog", async () => {
    const run = await runInPage(sandbox(), askFor, {
      args: ["--test-permission-answer=deny"],
      data: [{ audio: true }, { audio: true, video: true }],
    });
    expect(onlyReport(run)).toEqual([{ granted: ["audio"] }, { refused: "NotAllowedError" }]);
    expect(run.prompts).toEqual(["microphone and camera"]);
  });

  it("asks before a page that is not ours gets the microphone, and gives that page no bridge", async () => {
    const elsewhere = createServer((_request, response) => {
      response.setHeader("content-type", "text/html");
      response.end("<!doctype html><title>elsewhere</title><p>not the app</p>");
    });
    await new Promise<void>((done) => elsewhere.listen(0, "127.0.0.1", done));
    const url = `http://127.0.0.1:${(elsewhere.address() as AddressInfo).port}/`;
    try {
      const run = await runInPage(
        sandbox(),
        async (report, _host, address: string) => {
          if (location.protocol === "morvo:") {
            location.href = address;
            await new Promise(() => {}); // this document goes away; the script runs again over there
          }
          let microphone: unknown;
          try {
            const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
            stream.getTracks().forEach((track) => track.stop());
            microphone = "granted";
          } catch (error) {
            microphone = (error as Error).name;
          }
          await report({ href: location.href, internals: typeof (window as any).__MORVO_INTERNALS__, microphone });
        },
        { args: ["--test-permission-answer=deny"], data: url },
      );
      expect(onlyReport(run)).toEqual({ href: url, internals: "undefined", microphone: "NotAllowedError" });
      expect(run.prompts).toEqual(["microphone"]);
    } finally {
      elsewhere.close();
    }
  });

  it("asks about the camera and follows the answer", async () => {
    const run = await runInPage(sandbox(), askFor, { args: ["--test-permission-answer=allow"], data: [{ video: true }] });
    expect(onlyReport(run)).toEqual([{ granted: ["video"] }]);
    expect(run.prompts).toEqual(["camera"]);
  });
});

describe("shut-down", () => {
  // Running, sleeping: alive. Gone, or a zombie waiting to be reaped: ended.
  const state = (pid: number) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
    } catch {
      return "gone";
    }
  };

  it("kills the child processes it holds when the window is destroyed", async () => {
    const run = await runInPage(sandbox(), async (report) => {
      const internals = (window as any).__MORVO_INTERNALS__;
      const pid = await internals.invoke("start_sidecar", { name: "sd", binary: "/bin/sleep", args: ["300"] });
      await report({ pid });
    });
    const { pid } = onlyReport(run);
    expect(pid).toBeGreaterThan(0);
    await vi.waitFor(() => expect(["gone", "Z"]).toContain(state(pid)), { timeout: 5000 });
  });
});

describe("start-up", () => {
  it("ends with status 101 when there is no display", async () => {
    const box = sandbox();
    const run = await launch([], { ...box.env, DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
    expect(run.code).toBe(101);
    expect(run.stderr).toContain("error while running Morvo AI");
  });
});

describe("memory a process frees", () => {
  /** The processes whose environment names this test's data folder, by their names. */
  function processesOf(dataHome: string): Map<string, number> {
    const found = new Map<string, number>();
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        if (!readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(`XDG_DATA_HOME=${dataHome}`)) continue;
        found.set(readFileSync(`/proc/${entry}/comm`, "utf8").trim(), Number(entry));
      } catch {
        // Gone meanwhile, or not ours to read.
      }
    }
    return found;
  }

  /**
   * How long WebKit's allocator in process `pid` keeps freed memory (nanoseconds) and how often it looks for
   * memory to give back (milliseconds), read from the process's memory.
   */
  function freedMemorySettings(pid: number): { kept: bigint; look: number } {
    const maps = readFileSync(`/proc/${pid}/maps`, "utf8").split("\n");
    const library = maps.find((line) => / 00000000 .*libjavascriptcoregtk-4\.1\.so/.test(line));
    if (!library) throw new Error(`process ${pid} has not loaded the script engine`);
    const path = library.slice(library.indexOf("/"));
    const base = BigInt(`0x${library.split("-")[0]}`);
    const symbols = execFileSync("nm", ["-D", "--defined-only", path], { encoding: "utf8" }).split("\n");
    const read = (name: string) => {
      const symbol = symbols.find((line) => line.endsWith(` ${name}`));
      if (!symbol) throw new Error(`the script engine has no ${name}`);
      const value = Buffer.alloc(8);
      const memory = openSync(`/proc/${pid}/mem`, "r");
      try {
        readSync(memory, value, 0, 8, base + BigInt(`0x${symbol.split(" ")[0]}`));
      } finally {
        closeSync(memory);
      }
      return value;
    };
    return { kept: read("pas_scavenger_max_epoch_delta").readBigUInt64LE(), look: read("pas_scavenger_period_in_milliseconds").readDoubleLE() };
  }

  it("is given back only after 10 s unused, looked for once a second, in the window's process and in the page's", async () => {
    const box = sandbox();
    let seen: { module: boolean; page: { kept: bigint; look: number }; window: { kept: bigint; look: number } } | undefined;
    let failure: unknown;
    // The page asks this server once it runs; the processes are read while it waits for the answer.
    const server = createServer((_request, response) => {
      try {
        const processes = processesOf(box.dataHome);
        const page = processes.get("WebKitWebProces");
        const window = processes.get("morvo-ai-deskto");
        if (!page || !window) throw new Error(`processes found: ${JSON.stringify([...processes])}`);
        seen = {
          module: readFileSync(`/proc/${page}/maps`, "utf8").includes("/web-process/libmorvo-page-process.so"),
          page: freedMemorySettings(page),
          window: freedMemorySettings(window),
        };
      } catch (error) {
        failure = error;
      }
      response.writeHead(200, { "access-control-allow-origin": "*" }).end("read");
    });
    await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
    try {
      const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
      const run = await runInPage(box, async (report, _host, data) => {
        await report({ answer: await (await fetch(data.url)).text() });
      }, { data: { url } });
      expect(onlyReport(run)).toEqual({ answer: "read" });
    } finally {
      server.close();
    }
    if (failure) throw failure;
    const settings = { kept: 10_000_000_000n, look: 1_000 };
    expect(seen).toEqual({ module: true, page: settings, window: settings });
  });
});
