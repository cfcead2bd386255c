// The HTTP side shared by the model server stand-ins: loopback listening, cross-origin answers for the
// app's own page, request recording, and the test controls under /_standin/.
import { appendFileSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { fail } from "./cli.mjs";
import { replyProblem, scriptProblem } from "../scripted-model/script.mjs";

// The page's origins: the app's own scheme and the development server. STANDIN_ALLOWED_ORIGINS (a comma
// separated list) replaces them.
const DEFAULT_ORIGINS = ["morvo://localhost", "http://localhost:1420", "http://127.0.0.1:1420"];

export function allowedOrigins() {
  const configured = process.env.STANDIN_ALLOWED_ORIGINS;
  if (configured === undefined) return DEFAULT_ORIGINS;
  return configured.split(",").map((origin) => origin.trim()).filter(Boolean);
}

export function sendJson(res, status, value, headers = {}) {
  const body = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json; charset=utf-8", "content-length": Buffer.byteLength(body), ...headers });
  res.end(body);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on("data", (part) => parts.push(part));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    req.on("error", reject);
  });
}

/** Reads a script file named by an environment variable; a broken one ends the program with the reason. */
export function scriptFromEnvironment(variable) {
  const path = process.env[variable];
  if (!path) return {};
  let script;
  try {
    script = JSON.parse(readFileSync(path, "utf8"));
  } catch (error) {
    fail(`cannot read the script ${path}: ${error.message}`);
  }
  const problem = scriptProblem(script);
  if (problem) fail(`script ${path}: ${problem}`);
  return script;
}

/**
 * Serves `handle(req, res, request)` on host:port, where request = {method, path, query, body, json}.
 * `control` = {state(), setScript(script), appendReplies(replies)} backs the test endpoints.
 */
export function serve({ program, argv, host, port, handle, control }) {
  const origins = allowedOrigins();
  const requests = [];

  const server = createServer(async (req, res) => {
    const origin = req.headers.origin;
    if (origin !== undefined && origins.includes(origin)) {
      res.setHeader("access-control-allow-origin", origin);
      res.setHeader("vary", "origin");
    }
    if (req.method === "OPTIONS") {
      if (origin !== undefined && origins.includes(origin)) {
        res.setHeader("access-control-allow-methods", "GET, POST, OPTIONS");
        res.setHeader("access-control-allow-headers", req.headers["access-control-request-headers"] ?? "content-type, authorization");
        res.setHeader("access-control-max-age", "600");
      }
      res.writeHead(204);
      res.end();
      return;
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const text = await readBody(req);
    let json;
    try {
      json = text === "" ? undefined : JSON.parse(text);
    } catch {
      json = undefined;
    }
    const request = { method: req.method, path: url.pathname, query: url.searchParams, body: text, json };

    if (url.pathname.startsWith("/_standin/")) {
      controlRequest(res, request, requests, control);
      return;
    }
    requests.push({ method: req.method, path: url.pathname, body: json ?? text, at: Date.now() });
    try {
      await handle(req, res, request);
    } catch (error) {
      if (!res.headersSent) sendJson(res, 500, { error: { code: 500, message: String(error?.message ?? error), type: "server_error" } });
      else res.destroy();
    }
  });

  server.on("error", (error) => fail(`${program}: ${error.message}`));
  server.listen(port, host, () => {
    const actual = server.address().port;
    if (process.env.STANDIN_RECORD) {
      appendFileSync(process.env.STANDIN_RECORD, `${JSON.stringify({ program, argv, pid: process.pid, port: actual })}\n`);
    }
    process.stdout.write(`${program} stand-in listening on http://${host}:${actual}\n`);
  });
  for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(0));
  return server;
}

function controlRequest(res, request, requests, control) {
  const { method, path, json } = request;
  if (method === "GET" && path === "/_standin/state") return sendJson(res, 200, control.state());
  if (method === "GET" && path === "/_standin/requests") {
    const only = request.query.get("path");
    return sendJson(res, 200, only ? requests.filter((r) => r.path === only) : requests);
  }
  if (method === "DELETE" && path === "/_standin/requests") {
    requests.length = 0;
    return sendJson(res, 200, { ok: true });
  }
  if (method === "POST" && path === "/_standin/script") {
    const problem = json === undefined ? "the body must be JSON" : scriptProblem(json);
    if (problem) return sendJson(res, 400, { error: problem });
    control.setScript(json);
    return sendJson(res, 200, { ok: true });
  }
  if (method === "POST" && path === "/_standin/replies") {
    const replies = json?.replies;
    if (!Array.isArray(replies)) return sendJson(res, 400, { error: "replies must be a list" });
    for (const [index, reply] of replies.entries()) {
      const problem = replyProblem(reply);
      if (problem) return sendJson(res, 400, { error: `replies[${index}]: ${problem}` });
    }
    control.appendReplies(replies);
    return sendJson(res, 200, { ok: true });
  }
  return sendJson(res, 404, { error: `no test control ${method} ${path}` });
}
