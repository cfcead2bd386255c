#!/usr/bin/env node
// Local stand-in for the cloud backend and its HTTP routes, bound to 127.0.0.1 only.
//
//   node stand-ins/cloud/server.mjs [--port N] [--chunk-gap-ms N] [--state-file PATH]
//
// Prints "cloud stand-in listening on http://127.0.0.1:PORT" once it accepts connections (port 0 picks a free
// port; the default is MORVO_CLOUD_PORT, else 18390). Everything lives in memory and a restart starts empty,
// unless --state-file names a file that keeps accounts and sessions across restarts (./run uses one).
// STANDIN_CLOUD_SCRIPT names a JSON script file ({replies: [...]}, format in model.mjs) read at start.
// Browsers may call it only from the app's own page (STANDIN_ALLOWED_ORIGINS, comma separated, replaces the
// default "morvo://localhost", "http://localhost:1420", "http://127.0.0.1:1420"); other origins get 403.
//
// Backend client protocol:
//   POST /api/query | /api/mutation | /api/action   body {path: "module:function", args: {...}}
//        header "authorization: Bearer <token>" for everything but auth:signIn / auth:signOut
//        answer {status: "success", value} or {status: "error", errorMessage} (the text reaches callers as is)
//   POST /api/poll   body {path, args, known: version or null, timeoutMs?}: a long poll for a query's answer;
//        answers {status, value | errorMessage, version} at once when the answer's version differs from
//        `known`, otherwise when it changes or after timeoutMs (default 25 s, at most 60 s).
// Sign-in: auth:signIn {provider: "email-code", params: {email}} sends a code (printed here and readable
// from GET /test/email-code); {provider: "email-code", params: {email, code}} answers {tokens}. OAuth:
// {provider: "apple"|"google", params: {redirectTo}, challenge} answers {redirect}; that page (GET
// /oauth/authorize, with ?email=… to skip its form) sends the browser to redirectTo?code=…; then
// {provider, params: {code}, verifier} answers {tokens}, where the challenge is the base64url SHA-256 of the
// verifier. {refreshToken} answers fresh {tokens}. tokens = {token, refreshToken, expiresIn (ms)}.
//
// HTTP routes (bearer token of a signed-in account): POST /chat, /tool, /image, /safety/request-match,
// /connectors/{list,approvals,link,disconnect,decide}; GET /s/<token> shows a shared page.
//
// Test controls (loopback only, like everything here):
//   GET  /test/email-code[?email=]        the last sign-in code sent (to that address)
//   GET  /test/clock, POST /test/clock {advanceMs?, freeze?}   moves the clock; frozen, it only moves when told
//   POST /test/fail-next {path, message?, status?, body?}   the next call of a function ("sync:push") or
//        route ("/image") fails: functions with `message`, routes with `status` and `body` (or {error: message})
//   POST /test/answer-next {path, value}   the next call of a function answers `value` whatever it is
//        asked (what a faulty or hostile backend could answer: a pairing joined with the caller's own id)
//   POST /test/push-cap {maxOps?, maxBytes?}   larger pushes are refused (null lifts the cap)
//   POST /test/tamper {opId, set: {field: value}}   changes a stored sync operation
//   GET  /test/state[?email=]             everything stored, as JSON, and the paths of scripted faults not yet taken
//   POST /test/model {replies: [...]}     queues scripted model replies (format in model.mjs); /test/model/reset
//   POST /test/tool {toolName, result? | error?, status?, body?}   the next /tool answer for that tool
//   POST /test/safety {probability, delayMs?}   the /safety/request-match answer from now on
//   POST /test/connectors {email, apps?, approvals?: [{tool, input, summary, source?}]}
//   POST /test/tasks/review {email, taskId, drafts: [{tool, input, summary}]}
//   POST /test/image {status?, body?, delayMs?}   the next /image answer: body is JSON or a text sent as is
//        (without body, the usual picture), after delayMs
//   GET  /test/requests[?path=]           bodies received by the HTTP routes; DELETE /test/requests forgets them
//   POST /test/reset                      forgets everything

import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { pathToFileURL } from "node:url";
import { fail, option, parseCommandLine, portOption } from "../model-servers/cli.mjs";
import { allowedOrigins, scriptFromEnvironment } from "../model-servers/server.mjs";
import { accountForToken, accountFunctions, NOT_SIGNED_IN, oauthAuthorize } from "./account.mjs";
import { keepStateFile, loadStateFile } from "./persist.mjs";
import { checkShape } from "./args.mjs";
import { deviceFunctions } from "./devices.mjs";
import { createScriptedModel } from "./model.mjs";
import { chatReply, connectorAuthorize, connectorRoutes, imageRoute, RouteError, safetyRoute, seedConnectors, streamChat, toolRoute } from "./routes.mjs";
import { escapeHtml, sharedPage, sharingFunctions } from "./sharing.mjs";
import { CloudError, accountByEmail, createClock, createState, touch } from "./state.mjs";
import { syncFunctions } from "./sync.mjs";
import { addReviewRun, advanceTasks, taskFunctions } from "./tasks.mjs";

export const FUNCTIONS = { ...accountFunctions, ...deviceFunctions, ...syncFunctions, ...taskFunctions, ...sharingFunctions };

const MAX_BODY_BYTES = 32 * 1024 * 1024;
const MAX_LOGGED_REQUESTS = 500;
const DEFAULT_POLL_MS = 25_000;

function resetState(target, clock) {
  const fresh = createState(clock);
  fresh.changes = target.changes; // subscribers keep listening across a reset
  Object.assign(target, fresh, { toolScripts: new Map(), imageScripts: [], safety: { probability: 0.9, delayMs: 0 } });
}

function bearer(req) {
  const header = req.headers.authorization ?? "";
  return header.startsWith("Bearer ") ? header.slice(7).trim() : null;
}

function isLoopback(address) {
  return address === "127.0.0.1" || address === "::1" || address === "::ffff:127.0.0.1";
}

function send(res, status, body, headers = {}) {
  if (res.headersSent) return;
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, { "content-type": typeof body === "string" ? "text/plain; charset=utf-8" : "application/json", ...headers });
  res.end(text);
}

function sendHtml(res, status, html) {
  send(res, status, html, { "content-type": "text/html; charset=utf-8", "content-security-policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'" });
}

/** Reads a request body that must be a JSON object ({} when empty). */
async function readJson(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BODY_BYTES) throw new RouteError(413, "request body too large");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  if (text.trim() === "") return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new RouteError(400, "request body is not JSON");
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw new RouteError(400, "request body must be a JSON object");
  return value;
}

function dump(value) {
  if (value instanceof Map) return [...value.values()].map(dump);
  if (Array.isArray(value)) return value.map(dump);
  if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, dump(v)]));
  return value;
}

export function createCloudServer({ clock = createClock(), log = (line) => console.log(`[cloud] ${line}`), chunkGapMs = 3, origins = allowedOrigins(), replies = [] } = {}) {
  const state = createState(clock);
  resetState(state, clock);
  const model = createScriptedModel();
  model.enqueue(replies);
  let origin = "http://127.0.0.1";

  function takeFault(path) {
    const index = state.faults.findIndex((f) => f.path === path);
    return index === -1 ? null : state.faults.splice(index, 1)[0];
  }

  function context(account, extra = {}) {
    return { state, model, account, now: state.now(), origin, log, ...extra };
  }

  /** Runs one backend function; answers the wire result. */
  function callFunction(kind, body, token, { faults = true } = {}) {
    try {
      const problem = checkShape(body, { path: "string", args: "object?" }, `/api/${kind} body`);
      if (problem) throw new CloudError(problem);
      const fn = Object.hasOwn(FUNCTIONS, body.path) ? FUNCTIONS[body.path] : null;
      if (!fn) throw new CloudError(`unknown function "${body.path}"`);
      if (fn.kind !== kind) throw new CloudError(`${body.path} is a ${fn.kind}, not a ${kind}`);
      const fault = faults ? takeFault(body.path) : null;
      if (fault?.answers) return { status: "success", value: fault.value ?? null };
      if (fault) throw new CloudError(fault.message ?? `${body.path} failed`);
      const args = body.args ?? {};
      const argProblem = checkShape(args, fn.args, body.path);
      if (argProblem) throw new CloudError(argProblem);
      const account = accountForToken(state, token);
      if (!fn.public && !account) throw new CloudError(NOT_SIGNED_IN);
      const ctx = context(account, { args, token });
      if (account) advanceTasks(ctx, account);
      const value = fn.run(ctx);
      if (kind !== "query") touch(state);
      return { status: "success", value: value === undefined ? null : value };
    } catch (error) {
      if (error instanceof CloudError) return { status: "error", errorMessage: error.message };
      log(`internal error in ${body?.path}: ${error?.stack ?? error}`);
      return { status: "error", errorMessage: `internal error: ${error?.message ?? error}` };
    }
  }

  function versionOf(result) {
    return createHash("sha256").update(JSON.stringify(result)).digest("base64url").slice(0, 22);
  }

  function poll(req, res, body) {
    const timeoutMs = Math.min(Number.isFinite(body.timeoutMs) ? body.timeoutMs : DEFAULT_POLL_MS, 60_000);
    const known = typeof body.known === "string" ? body.known : null;
    const evaluate = () => {
      const result = callFunction("query", { path: body.path, args: body.args }, bearer(req), { faults: false });
      return { ...result, version: versionOf(result) };
    };
    const first = evaluate();
    if (first.version !== known) return send(res, 200, first);
    let timer;
    const finish = (answer) => {
      clearTimeout(timer);
      state.changes.off("change", onChange);
      send(res, 200, answer);
    };
    const onChange = () => {
      const next = evaluate();
      if (next.version !== known) finish(next);
    };
    timer = setTimeout(() => finish(evaluate()), timeoutMs);
    state.changes.on("change", onChange);
    res.on("close", () => {
      clearTimeout(timer);
      state.changes.off("change", onChange);
    });
  }

  function routeContext(req, { auth = true } = {}) {
    const account = accountForToken(state, bearer(req));
    if (auth && !account) throw new RouteError(401, NOT_SIGNED_IN);
    return context(account);
  }

  function accountFor(body) {
    const account = accountByEmail(state, String(body.email ?? "").trim().toLowerCase());
    if (!account) throw new RouteError(404, `no account for ${JSON.stringify(body.email ?? null)}`);
    return account;
  }

  async function httpRoute(req, res, path, body) {
    state.requests.push({ path, body, at: state.now() });
    if (state.requests.length > MAX_LOGGED_REQUESTS) state.requests.shift();
    const fault = takeFault(path);
    if (fault) throw new RouteError(fault.status ?? 500, fault.message, fault.body);
    const ctx = routeContext(req);
    if (path === "/chat") {
      const reply = chatReply(ctx, body);
      return streamChat(res, reply, { chunkGapMs, isGone: () => res.destroyed });
    }
    let answer;
    if (path === "/tool") answer = toolRoute(ctx, body);
    else if (path === "/image") {
      const scripted = state.imageScripts.shift();
      if (scripted?.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, scripted.delayMs));
      if (scripted && (scripted.body !== undefined || (scripted.status ?? 200) !== 200)) return send(res, scripted.status ?? 200, scripted.body ?? {});
      answer = imageRoute(ctx, body);
    }
    else if (path === "/safety/request-match") answer = await safetyRoute(ctx, body);
    else {
      const route = path.slice("/connectors/".length);
      answer = connectorRoutes[route](ctx, body);
    }
    touch(state);
    return send(res, 200, answer);
  }

  async function testControl(req, res, path, url) {
    const body = req.method === "POST" ? await readJson(req) : {};
    const ok = (value = { ok: true }) => {
      touch(state);
      send(res, 200, value);
    };
    switch (`${req.method} ${path}`) {
      case "GET /test/email-code": {
        const email = url.searchParams.get("email");
        const entry = email ? state.emailCodes.get(email.trim().toLowerCase()) : null;
        const found = email ? entry && { email: email.trim().toLowerCase(), code: entry.code } : state.lastEmailCode;
        return found ? send(res, 200, found) : send(res, 404, { error: "no code was sent" });
      }
      case "GET /test/clock":
        return send(res, 200, { now: state.now() });
      case "POST /test/clock":
        if (typeof body.freeze === "boolean") clock.freeze(body.freeze);
        if (body.advanceMs !== undefined) clock.advance(body.advanceMs);
        return ok({ now: state.now() });
      case "POST /test/fail-next":
        if (typeof body.path !== "string") throw new RouteError(400, "fail-next needs a path");
        state.faults.push({ path: body.path, message: body.message, status: body.status, body: body.body });
        return ok();
      case "POST /test/answer-next":
        if (typeof body.path !== "string") throw new RouteError(400, "answer-next needs a path");
        state.faults.push({ path: body.path, answers: true, value: body.value });
        return ok();
      case "POST /test/push-cap":
        state.pushCap = { maxOps: body.maxOps ?? null, maxBytes: body.maxBytes ?? null };
        return ok();
      case "POST /test/tamper": {
        for (const account of state.accounts.values()) {
          const op = account.ops.find((o) => o.id === body.opId);
          if (!op) continue;
          for (const key of Object.keys(body.set ?? {})) {
            if (key === "seq") throw new RouteError(400, "the sequence of an operation can't be changed");
            op[key] = body.set[key];
          }
          return ok({ ...op });
        }
        throw new RouteError(404, `no stored operation ${JSON.stringify(body.opId ?? null)}`);
      }
      case "GET /test/state": {
        const email = url.searchParams.get("email");
        const accounts = [...state.accounts.values()].filter((a) => !email || a.email === email.trim().toLowerCase());
        return send(res, 200, { now: state.now(), pendingFaults: state.faults.map((f) => f.path), accounts: dump(accounts) });
      }
      case "POST /test/model":
        try {
          model.enqueue(body.replies);
        } catch (error) {
          throw new RouteError(400, error.message);
        }
        return ok({ pending: model.pending() });
      case "POST /test/model/reset":
        model.reset();
        return ok();
      case "POST /test/tool": {
        if (typeof body.toolName !== "string") throw new RouteError(400, "a tool script needs toolName");
        const queue = state.toolScripts.get(body.toolName) ?? [];
        queue.push(body);
        state.toolScripts.set(body.toolName, queue);
        return ok();
      }
      case "POST /test/safety":
        state.safety = { probability: body.probability, delayMs: Number(body.delayMs ?? 0) };
        return ok();
      case "POST /test/connectors":
        return ok(seedConnectors(accountFor(body), body));
      case "POST /test/tasks/review":
        return ok(dump(addReviewRun(accountFor(body), body.taskId, body.drafts, state.now())));
      case "POST /test/image":
        state.imageScripts.push(body);
        return ok();
      case "DELETE /test/requests":
        state.requests.length = 0;
        return ok();
      case "GET /test/requests": {
        const only = url.searchParams.get("path");
        return send(res, 200, state.requests.filter((r) => !only || r.path === only));
      }
      case "POST /test/reset":
        resetState(state, clock);
        model.reset();
        return ok();
      default:
        throw new RouteError(404, `unknown test control ${req.method} ${path}`);
    }
  }

  async function handle(req, res) {
    if (!isLoopback(req.socket.remoteAddress)) return send(res, 403, { error: "loopback only" });
    // Only the app's own page may call from a browser: any other site the user visits could otherwise read
    // sign-in codes from the test controls or act on the stand-in's accounts.
    const pageOrigin = req.headers.origin;
    if (pageOrigin !== undefined) {
      if (!origins.includes(pageOrigin) && pageOrigin !== origin) return send(res, 403, { error: `origin ${pageOrigin} is not allowed` });
      res.setHeader("access-control-allow-origin", pageOrigin);
      res.setHeader("vary", "origin");
      res.setHeader("access-control-allow-headers", "authorization, content-type");
      res.setHeader("access-control-allow-methods", "GET, POST, OPTIONS");
    }
    if (req.method === "OPTIONS") return send(res, 204, "");
    const url = new URL(req.url ?? "/", origin);
    const path = url.pathname;
    try {
      const api = /^\/api\/(query|mutation|action)$/.exec(path);
      if (api && req.method === "POST") {
        const body = await readJson(req).catch((error) => ({ __bad: error.message }));
        if (body.__bad) return send(res, 400, { status: "error", errorMessage: body.__bad });
        return send(res, 200, callFunction(api[1], body, bearer(req)));
      }
      if (path === "/api/poll" && req.method === "POST") return poll(req, res, await readJson(req));
      if (path.startsWith("/test/")) return await testControl(req, res, path, url);
      if (req.method === "GET" && path === "/oauth/authorize") {
        const answer = oauthAuthorize(state, url.searchParams);
        touch(state);
        if (answer.location) return send(res, 302, "", { location: answer.location });
        if (answer.form) {
          return sendHtml(
            res,
            200,
            `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Sign in</title></head><body>` +
              `<form method="get" action="/oauth/authorize"><p>Stand-in ${escapeHtml(answer.form.provider)} sign-in</p>` +
              `<input type="hidden" name="state" value="${escapeHtml(answer.form.state)}">` +
              `<label>E-mail <input name="email" type="email" required></label> <button>Continue</button></form></body></html>`,
          );
        }
        return send(res, answer.status, answer.text);
      }
      if (req.method === "GET" && path === "/connectors/authorize") {
        const answer = connectorAuthorize(state, url.searchParams);
        touch(state);
        return send(res, answer.status, answer.text);
      }
      if (req.method === "GET" && path.startsWith("/s/")) {
        const page = sharedPage(state, decodeURIComponent(path.slice(3)));
        return page ? sharedPageResponse(res, page) : send(res, 404, "This page is no longer shared.");
      }
      const isRoute = ["/chat", "/tool", "/image", "/safety/request-match"].includes(path) || (path.startsWith("/connectors/") && Object.hasOwn(connectorRoutes, path.slice(12)));
      if (isRoute && req.method === "POST") return await httpRoute(req, res, path, await readJson(req));
      return send(res, 404, { error: `no route ${req.method} ${path}` });
    } catch (error) {
      if (error instanceof RouteError) return send(res, error.status, error.body);
      if (error instanceof CloudError) return send(res, 400, { error: error.message });
      log(`internal error on ${path}: ${error?.stack ?? error}`);
      return send(res, 500, { error: `internal error: ${error?.message ?? error}` });
    }
  }

  function sharedPageResponse(res, page) {
    sendHtml(res, 200, page);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      log(`request failed: ${error?.stack ?? error}`);
      if (!res.headersSent) send(res, 500, { error: "internal error" });
      else res.destroy();
    });
  });
  // Idle connections outlive the clients' own idle limit, so a client never sends on a socket that this
  // side is closing at that moment.
  server.keepAliveTimeout = 65_000;

  return {
    state,
    model,
    server,
    /** Starts listening on 127.0.0.1; resolves to the base address. */
    listen(port = 0) {
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => {
          origin = `http://127.0.0.1:${server.address().port}`;
          resolve(origin);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      });
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const { options } = parseCommandLine(process.argv.slice(2));
  const chunkGapMs = Number(option(options, ["--chunk-gap-ms"], "3"));
  if (!Number.isFinite(chunkGapMs) || chunkGapMs < 0) fail("--chunk-gap-ms needs a number of milliseconds");
  const port = portOption(options, ["--port"], process.env.MORVO_CLOUD_PORT ?? 18390);
  const cloud = createCloudServer({ chunkGapMs, replies: scriptFromEnvironment("STANDIN_CLOUD_SCRIPT").replies ?? [] });
  const stateFile = option(options, ["--state-file"], "");
  let kept = null;
  if (stateFile !== "") {
    const warning = loadStateFile(cloud.state, stateFile);
    if (warning) console.error(`[cloud] warning: ${warning}`);
    kept = keepStateFile(cloud.state, stateFile);
  }
  cloud
    .listen(port)
    .then((address) => console.log(`cloud stand-in listening on ${address}`))
    .catch((error) => {
      console.error(`cloud stand-in could not start: ${error.message}`);
      process.exit(1);
    });
  const stop = () => {
    kept?.flush();
    cloud.close().then(() => process.exit(0));
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
