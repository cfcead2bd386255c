// The bridge against hostile callers and hostile pages, in the real window: a frame of another origin
// that holds the real token, an outside page that listens for what the host sends while our page
// navigates to it, calls nested past the bound and names holding a NUL.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { onlyReport, runInPage, sandbox } from "./harness";

// A loopback server answering every path with the given page.
async function serve(html: string): Promise<{ server: Server; url: string }> {
  const server = createServer((_request, response) => {
    response.setHeader("content-type", "text/html");
    response.end(html);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/` };
}

describe("a frame of another origin inside our page", () => {
  // The frame gets the real token from our page and tries every way in: the message handler it can see,
  // the bridge's handler of our own world, our page's internals and our document's events.
  const FRAME = `<!doctype html><script>
    addEventListener("message", async (event) => {
      const token = event.data;
      const seen = { bridgeHandler: typeof window.webkit?.messageHandlers?.morvoBridge };
      const post = (message) => window.webkit.messageHandlers.morvo.postMessage(message);
      seen.secret = await post({ token, id: 1, cmd: "secret_set", args: { name: "stolen", value: "x" } });
      seen.open = await post({ token, id: 2, cmd: "plugin:opener|open_url", args: { url: "https://frame.example/" } });
      seen.bridged = await post({ token, document: "guess", call: JSON.stringify({ id: 3, cmd: "secret_set", args: { name: "stolen", value: "y" } }) });
      try { parent.__MORVO_INTERNALS__.invoke("secret_set", { name: "stolen", value: "z" }); seen.internals = "reached"; }
      catch (error) { seen.internals = error.name; }
      try {
        parent.document.dispatchEvent(new CustomEvent("morvo:call", { detail: '4\\n{"id":4,"cmd":"secret_set","args":{"name":"stolen","value":"w"}}' }));
        seen.events = "reached";
      } catch (error) { seen.events = error.name; }
      parent.postMessage(seen, "*");
    });
  </script>`;

  it("is refused with the ACL text whatever token it holds, and nothing runs", async () => {
    // Our page admits no frame from another address (its frame policy), so the frame is one of another
    // origin that the policy lets in: a sandboxed document of its own, whose origin is opaque.
    const box = sandbox();
    {
      const run = await runInPage(
        box,
        async (report, host, html: string) => {
          const internals = (window as any).__MORVO_INTERNALS__;
          const token = await host({ token: true });
          const frame = document.createElement("iframe");
          frame.setAttribute("sandbox", "allow-scripts");
          frame.srcdoc = html;
          const loaded = new Promise((done) => frame.addEventListener("load", done, { once: true }));
          document.body.append(frame);
          await loaded;
          const answer = new Promise((done) => addEventListener("message", (event) => done(event.data), { once: true }));
          frame.contentWindow!.postMessage(token, "*");
          const frameSaw = await answer;
          await new Promise((done) => setTimeout(done, 500));
          await report({
            tokenLength: String(token).length,
            frameSaw,
            stolen: await internals.invoke("secret_get", { name: "stolen" }),
            ownCallsStillWork: await internals.invoke("secret_set", { name: "own", value: "v" }),
          });
        },
        { data: FRAME, env: { MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") } },
      );
      const report = onlyReport(run);
      expect(report.tokenLength).toBe(48);
      expect(report.frameSaw).toEqual({
        bridgeHandler: "undefined",
        secret: { ok: false, error: "Command secret_set not allowed by ACL" },
        open: { ok: false, error: "Command plugin:opener|open_url not allowed by ACL" },
        bridged: { ok: false, error: "Command  not allowed by ACL" },
        internals: "SecurityError",
        events: "SecurityError",
      });
      expect(report.stolen).toBeNull();
      expect(report.ownCallsStillWork).toBeNull();
      expect(box.opened()).toEqual([]);
      expect(JSON.parse(readFileSync(join(box.dir, "secrets.json"), "utf8"))).toEqual({ own: "v" });
    }
  });
});

describe("an outside page our page navigates to", () => {
  // The outside page listens in every way a page could: the old delivery function, our bridge's name,
  // and the document events our internals use. It stays a moment, says what it caught, and sends the
  // view back to our page for the next round.
  const HOSTILE = `<!doctype html><script>
    window.__caught = [];
    window.__MORVO_DELIVER__ = (items) => window.__caught.push(["deliver", items]);
    window.__MORVO_BRIDGE__ = { deliver: (...args) => window.__caught.push(["bridge", args]) };
    for (const type of ["morvo:deliver", "morvo:taken"]) {
      document.addEventListener(type, (event) => window.__caught.push([type, event.detail]));
    }
  </script><p>not the app</p>`;

  it("never receives an event or a reply meant for our page", async () => {
    const { server, url } = await serve(HOSTILE);
    const rounds = 20;
    try {
      const run = await runInPage(
        sandbox(),
        async (report, _host, data: { url: string; rounds: number }) => {
          const round = Number(new URLSearchParams(location.search).get("round") ?? "1");
          if (location.protocol === "morvo:") {
            const internals = (window as any).__MORVO_INTERNALS__;
            let heard = 0;
            await internals.listen("tick", () => heard++);
            // Events (and replies) every millisecond, on until the document goes away.
            setInterval(() => internals.invoke("plugin:event|emit", { event: "tick", payload: round }).catch(() => {}), 1);
            // Navigate while events flow: once the first has come back, after a delay that varies by round.
            for (const until = Date.now() + 10_000; heard === 0 && Date.now() < until; ) {
              await new Promise((done) => setTimeout(done, 5));
            }
            await new Promise((done) => setTimeout(done, (round % 5) * 15));
            if (round === 1 || heard === 0) await report({ round, ourPageHeard: heard > 0 });
            location.href = `${data.url}?round=${round}`;
            await new Promise(() => {}); // the script runs again on the outside page
          }
          await new Promise((done) => setTimeout(done, 300));
          const caught = (window as any).__caught;
          if (caught.length > 0) await report({ round, caught: caught.slice(0, 3) });
          if (round < data.rounds) {
            location.href = `morvo://localhost/index.html?round=${round + 1}`;
            await new Promise(() => {});
          }
          await report({ done: round });
        },
        { data: { url, rounds }, timeoutMs: 240_000 },
      );
      expect(run.code, run.stderr).toBe(0);
      expect(run.reports).toEqual([{ round: 1, ourPageHeard: true }, { done: rounds }]);
    } finally {
      server.close();
    }
    // Twenty loads of two pages: as long as the window is given, on a loaded machine.
  }, 300_000);
});

describe("our page brought back from history", () => {
  it("announces itself again and gets replies and events", async () => {
    const { server, url } = await serve("<!doctype html><p>elsewhere</p>");
    try {
      const run = await runInPage(
        sandbox(),
        async (report, host, address: string) => {
          if (location.protocol !== "morvo:") {
            // A history step asked for while the page still loads is dropped.
            await new Promise((done) => setTimeout(done, 200));
            history.back();
            await new Promise(() => {});
          }
          // A loaded machine may drop the page from the back-forward cache and load it anew: the trip is made
          // again, and only five fresh loads in a row fail.
          const trips = Number(sessionStorage.getItem("left") ?? "0");
          if (trips >= 5) {
            await report({ restored: false });
            return;
          }
          sessionStorage.setItem("left", String(trips + 1));
          addEventListener("pageshow", async (event) => {
            if (!event.persisted) return;
            const internals = (window as any).__MORVO_INTERNALS__;
            const heard: unknown[] = [];
            await internals.listen("back", (e: any) => heard.push(e.payload));
            await internals.invoke("plugin:event|emit", { event: "back", payload: "again" });
            await report({ restored: true, memory: typeof (await internals.invoke("system_memory_gb", {})), heard });
            await host({ quit: true });
          });
          // Leaving before the page has loaded would replace its history entry instead of adding one.
          if (document.readyState !== "complete") await new Promise((done) => addEventListener("load", done, { once: true }));
          await new Promise((done) => setTimeout(done, 100));
          location.href = address;
          await new Promise(() => {});
        },
        { data: url },
      );
      expect(onlyReport(run)).toEqual({ restored: true, memory: "number", heard: ["again"] });
    } finally {
      server.close();
    }
  });
});

describe("calls from our own page", () => {
  it("refuse JSON nested past the bound and keep serving", async () => {
    const run = await runInPage(sandbox(), async (report) => {
      const internals = (window as any).__MORVO_INTERNALS__;
      const nested = (levels: number) => JSON.parse("[".repeat(levels) + "]".repeat(levels));
      const outcome = (promise: Promise<unknown>) =>
        promise.then((value) => ({ resolved: typeof value }), (error) => ({ rejected: error }));
      // The call {id, cmd, args: {deep: ...}} adds two levels to what deep holds.
      const atBound = await outcome(internals.invoke("system_memory_gb", { deep: nested(254) }));
      const pastBound = await outcome(internals.invoke("system_memory_gb", { deep: nested(255) }));
      // 45,000 levels, written as text, straight to the bridge (the page's own JSON.stringify would stop
      // short of that).
      // Other calls of the page (its start-up reads) may be answered meanwhile: only call 1's answer counts.
      const taken = new Promise((done) => {
        const listener = (event: any) => {
          if (!String(event.detail).startsWith("1\n")) return;
          document.removeEventListener("morvo:taken", listener);
          done(String(event.detail));
        };
        document.addEventListener("morvo:taken", listener);
      });
      const deep = "[".repeat(45_000) + "]".repeat(45_000);
      document.dispatchEvent(new CustomEvent("morvo:call", { detail: `1\n{"id":1,"cmd":"system_memory_gb","args":{"deep":${deep}}}` }));
      const hugeCall = await taken;
      // The same depth as a message object on the handler every frame sees.
      const stray = await (window as any).webkit.messageHandlers.morvo
        .postMessage({ cmd: "secret_get", args: nested(20_000) })
        .then((value: unknown) => value, (error: unknown) => ({ thrown: String(error) }));
      const after = await outcome(internals.invoke("system_memory_gb", {}));
      await report({ atBound, pastBound, hugeCall, stray, after });
    });
    const report = onlyReport(run);
    const refusal = "call refused: its JSON is nested deeper than 256 levels";
    expect(report.atBound).toEqual({ resolved: "number" });
    expect(report.pastBound).toEqual({ rejected: refusal });
    const [callId, answer] = String(report.hugeCall).split("\n");
    expect(callId).toBe("1");
    expect(JSON.parse(answer)).toEqual({ ok: false, error: refusal });
    expect(report.stray).toMatchObject({ ok: false });
    expect(report.after).toEqual({ resolved: "number" });
  });

  it("refuse a NUL in every name and path, and downloads and file checks outside the models folder", async () => {
    const box = sandbox();
    const root = join(box.dir, "root");
    const elsewhere = join(box.dir, "elsewhere");
    mkdirSync(join(root, "models", "m"), { recursive: true });
    mkdirSync(elsewhere, { recursive: true });
    writeFileSync(join(elsewhere, "f.gguf"), "0123456789");
    writeFileSync(join(root, "models", "m", "f.gguf"), "0123456789");
    const run = await runInPage(
      box,
      async (report, _host, data: { root: string; elsewhere: string }) => {
        const internals = (window as any).__MORVO_INTERNALS__;
        const rejection = (cmd: string, args: unknown) => internals.invoke(cmd, args).then(() => "resolved", String);
        const nul = "victim.gguf\u0000";
        const download = { id: "m", url: "https://huggingface.co/x/resolve/main/f.gguf", dir: `${data.root}/models/m`, filename: "f.gguf", bytes: 10, sha256: "0".repeat(64) };
        const models = `${data.root}/models`;
        await report({
          nul: {
            secret_get: await rejection("secret_get", { name: nul }),
            secret_set: await rejection("secret_set", { name: nul, value: "v" }),
            stop_sidecar: await rejection("stop_sidecar", { name: nul }),
            start_sidecar: await rejection("start_sidecar", { name: "llama", binary: `/bin/true${"\u0000"}`, args: [] }),
            dir: await rejection("model_download_file", { ...download, dir: `${models}/m${"\u0000"}` }),
            filename: await rejection("model_download_file", { ...download, filename: nul }),
          },
          outside: {
            absolute: await rejection("model_download_file", { ...download, dir: data.elsewhere }),
            upAndOut: await rejection("model_download_file", { ...download, dir: `${models}/../../elsewhere` }),
          },
          present: {
            inside: await internals.invoke("model_files_present", { dir: `${models}/m`, files: [{ filename: "f.gguf", bytes: 10 }] }),
            absolute: await internals.invoke("model_files_present", { dir: data.elsewhere, files: [{ filename: "f.gguf", bytes: 10 }] }),
            upAndOut: await internals.invoke("model_files_present", { dir: `${models}/../../elsewhere`, files: [{ filename: "f.gguf", bytes: 10 }] }),
          },
        });
      },
      { data: { root, elsewhere }, env: { VURI_ROOT: root, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") } },
    );
    const report = onlyReport(run);
    const nulText = (cmd: string, key: string) =>
      `invalid args \`${key}\` for command \`${cmd}\`: invalid value: a name or path must not contain a NUL character`;
    expect(report.nul).toEqual({
      secret_get: nulText("secret_get", "name"),
      secret_set: nulText("secret_set", "name"),
      stop_sidecar: nulText("stop_sidecar", "name"),
      start_sidecar: nulText("start_sidecar", "binary"),
      dir: nulText("model_download_file", "dir"),
      filename: nulText("model_download_file", "filename"),
    });
    const models = join(root, "models");
    expect(report.outside).toEqual({
      absolute: `model files are saved only inside the models folder ${models}, not in ${elsewhere}`,
      upAndOut: `model files are saved only inside the models folder ${models}, not in ${models}/../../elsewhere`,
    });
    expect(report.present).toEqual({ inside: [true], absolute: [false], upAndOut: [false] });
    expect(readFileSync(join(elsewhere, "f.gguf"), "utf8")).toBe("0123456789");
    expect(existsSync(join(box.dir, "secrets.json"))).toBe(false);
  });
});
