// Closing the window lets the page say goodbye: the window first asks the view to close, which runs the
// page's beforeunload handlers, and a keepalive request started there still reaches the server.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { runInPage, sandbox, until } from "./harness";

describe("closing the window", () => {
  it.each([
    ["Ctrl+W", "w"],
    ["Ctrl+Q", "q"],
  ])("with %s runs beforeunload, whose keepalive request arrives", async (_, key) => {
    const received: string[] = [];
    const server = createServer((req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        if (req.method === "POST") received.push(body);
        res.writeHead(204, { "access-control-allow-origin": "*" });
        res.end();
      });
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    try {
      const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/heartbeat`;
      const run = await runInPage(
        sandbox(),
        async (report, host, data) => {
          window.addEventListener("beforeunload", () => {
            void fetch(data.url, { method: "POST", body: "accepting false", keepalive: true, headers: { "content-type": "text/plain" } });
          });
          await report({ armed: true });
          await host({ keys: { key: data.key, modifiers: ["ctrl"] } });
          await new Promise((done) => setTimeout(done, 20_000));
          await report({ stillOpen: true });
        },
        { args: ["--test-input"], data: { url, key }, timeoutMs: 60_000 },
      );
      expect(run.code, run.stderr).toBe(0);
      expect(run.reports).toEqual([{ armed: true }]);
      expect(await until("the goodbye request", () => (received.length ? received : undefined), 10_000)).toEqual(["accepting false"]);
    } finally {
      server.close();
    }
  });
});
