#!/usr/bin/env node
// The update host's stand-in on 127.0.0.1: serves the release manifest at /downloads/mac/latest.json and
// release files under /releases/ from a folder, over http or (with --https) over https with a certificate
// made at start. Prints {"port", "ca"} as its first line ("ca" only with --https).
//
//   --dir DIR             the folder holding latest.json and the release files
//   --offer-version V     no folder: a manifest offering version V with no release in it (./run uses the
//                         running version, so checks find nothing instead of failing)
//   --port N              default 0 (any free port)
//   --https
//
// Test controls: POST /test/control with {status?, delayMs?, cutBytes?} applies to every later answer
// (status: answer that status; delayMs: wait before answering; cutBytes: announce the whole length, send
// that many bytes fewer and close); POST /test/control with {} puts everything back. GET /test/requests
// lists the paths asked for.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync, statSync } from "node:fs";
import { createServer as createHttp } from "node:http";
import { createServer as createHttps } from "node:https";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";

function option(name) {
  const at = process.argv.indexOf(name);
  return at === -1 ? undefined : process.argv[at + 1];
}

const dir = option("--dir");
const offerVersion = option("--offer-version");
const port = Number(option("--port") ?? 0);
const https = process.argv.includes("--https");
if (!dir && !offerVersion) {
  console.error("update-server: give --dir DIR or --offer-version VERSION");
  process.exit(2);
}

let control = {};
const requests = [];

function readBody(req) {
  return new Promise((resolve) => {
    let text = "";
    req.setEncoding("utf8").on("data", (c) => (text += c)).on("end", () => resolve(text));
  });
}

function fileFor(path) {
  if (path === "/downloads/mac/latest.json") {
    if (!dir) return { body: Buffer.from(JSON.stringify({ version: offerVersion, platforms: {} })) };
    return { file: join(dir, "latest.json") };
  }
  if (dir && path.startsWith("/releases/")) {
    // A bare file name only: nothing outside the folder can be asked for.
    const name = decodeURIComponent(path.slice("/releases/".length));
    if (name && name === basename(name) && !name.startsWith(".")) return { file: join(dir, name) };
  }
  return null;
}

async function serve(req, res) {
  const path = new URL(req.url, "http://127.0.0.1").pathname;
  if (path === "/test/control" && req.method === "POST") {
    control = JSON.parse((await readBody(req)) || "{}");
    res.writeHead(200, { "content-type": "application/json" }).end("{}");
    return;
  }
  if (path === "/test/requests") {
    res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(requests));
    return;
  }
  requests.push(path);
  if (control.delayMs) await new Promise((resolve) => setTimeout(resolve, control.delayMs));
  if (control.status) {
    res.writeHead(control.status, { "content-type": "text/plain" }).end(`scripted answer ${control.status}\n`);
    return;
  }
  const found = fileFor(path);
  if (!found || (found.file && !(existsSync(found.file) && statSync(found.file).isFile()))) {
    res.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
    return;
  }
  const body = found.body ?? readFileSync(found.file);
  const type = path.endsWith(".json") ? "application/json" : "application/octet-stream";
  res.writeHead(200, { "content-type": type, "content-length": body.length });
  if (control.cutBytes) {
    res.write(body.subarray(0, Math.max(0, body.length - control.cutBytes)), () => res.destroy());
    return;
  }
  res.end(body);
}

let server;
let ca;
let certs;
if (https) {
  certs = mkdtempSync(join(tmpdir(), "update-server-"));
  const key = join(certs, "key.pem");
  ca = join(certs, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", ca,
  ], { stdio: "ignore" });
  server = createHttps({ key: readFileSync(key), cert: readFileSync(ca) }, serve);
} else {
  server = createHttp(serve);
}
server.listen(port, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ port: server.address().port, ...(ca ? { ca } : {}) }) + "\n");
});
for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    if (certs) rmSync(certs, { recursive: true, force: true });
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
