// Closing the window lets the page say goodbye: the window first asks the view to close, which runs the
// page's beforeunload handlers, and a keepalive request started there still reaches the server, even when
// it could only start once an earlier request of the handler (a token renewed first) was answered.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { runInPage, sandbox, until } from "./harness";

describe("closing the window", () => {
  it.each([
    ["Ctrl+W", "w", false],
    ["Ctrl+Q", "q", false],
    ["Ctrl+W, the goodbye waiting on a slow renewal", "w", true],
  ])("with %s runs beforeunload, whose keepalive request arrives", async (_, key, renewFirst) => {
    const received: string[] = [];
    const server = createServer((req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        const answer = () => {
          res.writeHead(200, { "access-control-allow-origin": "*", "content-type": "text/plain" });
          res.end("ok");
        };
        if (req.url === "/renew") return void setTimeout(answer, 500);
        if (req.method === "POST") received.push(body);
        answer();
      });
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    try {
      const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
      const run = await runInPage(
        sandbox(),
        async (report, host, data) => {
          const goodbye = () => fetch(`${data.base}/heartbeat`, { method: "POST", body: "accepting false", keepalive: true, headers: { "content-type": "text/plain" } });
          window.addEventListener("beforeunload", () => {
            if (data.renewFirst) void fetch(`${data.base}/renew`, { keepalive: true }).then((answer) => answer.text()).then(goodbye);
            else void goodbye();
          });
          await report({ armed: true });
          await host({ keys: { key: data.key, modifiers: ["ctrl"] } });
          await new Promise((done) => setTimeout(done, 20_000));
          await report({ stillOpen: true });
        },
        { args: ["--test-input"], data: { base, key, renewFirst }, timeoutMs: 60_000 },
      );
      expect(run.code, run.stderr).toBe(0);
      expect(run.reports).toEqual([{ armed: true }]);
      expect(await until("the goodbye request", () => (received.length ? received : undefined), 10_000)).toEqual(["accepting false"]);
    } finally {
      server.close();
    }
  });
});
