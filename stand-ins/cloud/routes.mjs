// The deployment's HTTP routes under the cloud base: the cloud chat stream, the tool route (web search and
// connected-app tools), images, the safety check and the connectors routes. Each needs the bearer token of a
// signed-in account and answers JSON ({error} on failure), except /chat, which streams newline-delimited
// JSON events.

import { solidPng } from "../model-servers/png.mjs";
import { cloudEvents } from "./model.mjs";
import { CloudError, randomHex, randomToken } from "./state.mjs";

export const CONNECTOR_APPS = {
  gmail: "Gmail",
  "google-calendar": "Google Calendar",
  outlook: "Outlook",
  slack: "Slack",
  notion: "Notion",
  "google-drive": "Google Drive",
};
const TOOL_PREFIXES = [
  ["gmail_", "gmail"],
  ["calendar_", "google-calendar"],
  ["outlook_", "outlook"],
  ["slack_", "slack"],
  ["notion_", "notion"],
  ["drive_", "google-drive"],
];
const WEB_TOOLS = new Set(["web_search", "web_fetch", "web_decisions"]);

export function appOfTool(toolName) {
  const found = TOOL_PREFIXES.find(([prefix]) => toolName.startsWith(prefix));
  return found ? found[1] : null;
}

/** Thrown by a route to answer a status with {error}. */
export class RouteError extends Error {
  constructor(status, message, body) {
    super(message ?? "");
    this.status = status;
    this.body = body ?? (message === undefined ? {} : { error: message });
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function requireText(body, field, route) {
  if (typeof body[field] !== "string" || body[field] === "") throw new RouteError(400, `${route}: "${field}" must be a non-empty text`);
  return body[field];
}

/** A small PNG whose colour depends on the prompt, so different prompts give different pictures. */
export function promptPicture(prompt) {
  let hash = 2166136261;
  for (const ch of prompt) hash = Math.imul(hash ^ ch.codePointAt(0), 16777619) >>> 0;
  return solidPng(16, 16, [hash & 255, (hash >>> 8) & 255, (hash >>> 16) & 255]);
}

// ---- routes -----------------------------------------------------------------------------------------------

/**
 * Writes the cloud chat events; every line goes out in two writes, split mid-line (possibly inside a
 * character), to exercise readers.
 */
export async function streamChat(res, reply, { chunkGapMs, isGone }) {
  if (reply.delayMs) await sleep(reply.delayMs);
  if (Number.isSafeInteger(reply.status) && reply.status !== 200) {
    const failure = reply.body ?? { error: reply.error ?? "stand-in failure" };
    const json = typeof failure !== "string";
    res.writeHead(reply.status, { "content-type": json ? "application/json" : "text/plain; charset=utf-8" });
    res.end(json ? JSON.stringify(failure) : failure);
    return;
  }
  res.writeHead(200, { "content-type": "application/x-ndjson; charset=utf-8", "cache-control": "no-store" });
  const events = cloudEvents(reply);
  const cutAfter = Number.isSafeInteger(reply.cutAfter) ? reply.cutAfter : Infinity;
  for (const [index, event] of events.entries()) {
    if (isGone()) return;
    if (index >= cutAfter) {
      res.destroy(); // the connection drops mid-stream
      return;
    }
    const last = index === events.length - 1;
    const line = Buffer.from((typeof event === "string" ? event : JSON.stringify(event)) + (last && reply.noFinalNewline ? "" : "\n"), "utf8");
    const middle = Math.max(1, Math.floor(line.length / 2));
    res.write(line.subarray(0, middle));
    await sleep(chunkGapMs);
    if (isGone()) return;
    res.write(line.subarray(middle));
    await sleep(reply.delayMs ?? chunkGapMs);
  }
  res.end();
}

export function chatReply(ctx, body) {
  if (!Array.isArray(body.messages)) throw new RouteError(400, '/chat: "messages" must be a list');
  if (typeof body.threadId !== "string") throw new RouteError(400, '/chat: "threadId" must be a text');
  return ctx.model.take(body);
}

function defaultToolResult(toolName, input) {
  if (toolName === "web_search") {
    const queries = Array.isArray(input.search_queries) ? input.search_queries.map(String) : [];
    const objective = typeof input.objective === "string" ? input.objective : queries.join(" ");
    return {
      results: (queries.length ? queries : [objective]).map((query, i) => ({
        title: `Result ${i + 1} for ${query}`,
        url: `https://example.com/search/${encodeURIComponent(query)}`,
        snippet: `A stand-in search result about ${objective}.`,
      })),
    };
  }
  return { ok: true, tool: toolName, input };
}

export function toolRoute(ctx, body) {
  const toolName = requireText(body, "toolName", "/tool");
  const input = body.input ?? {};
  if (input === null || typeof input !== "object" || Array.isArray(input)) throw new RouteError(400, '/tool: "input" must be an object');
  const app = appOfTool(toolName);
  if (!WEB_TOOLS.has(toolName) && !app) throw new RouteError(400, `unknown tool "${toolName}"`);
  if (app && !ctx.account.connections.some((c) => c.app === app)) throw new RouteError(400, `${CONNECTOR_APPS[app]} isn't connected.`);
  const scripted = ctx.state.toolScripts.get(toolName)?.shift();
  if (scripted) {
    if (scripted.error !== undefined || (scripted.status ?? 200) >= 400) throw new RouteError(scripted.status ?? 500, scripted.error, scripted.body);
    return { result: scripted.result };
  }
  if (app) ctx.account.executed.push({ tool: toolName, input, at: ctx.now });
  return { result: defaultToolResult(toolName, input) };
}

export function imageRoute(ctx, body) {
  const prompt = requireText(body, "prompt", "/image");
  if (body.image !== undefined && (typeof body.image !== "string" || !body.image.startsWith("data:image/"))) {
    throw new RouteError(400, '/image: "image" must be an image data URL');
  }
  return { image: promptPicture(prompt).toString("base64"), mediaType: "image/png" };
}

export async function safetyRoute(ctx, body) {
  requireText(body, "toolName", "/safety/request-match");
  if (typeof body.userRequest !== "string") throw new RouteError(400, '/safety/request-match: "userRequest" must be a text');
  const { probability, delayMs } = ctx.state.safety;
  if (delayMs) await sleep(delayMs);
  return { probability };
}

function decideAction(ctx, tool, input, choice) {
  if (choice === "deny") return false;
  const app = appOfTool(tool);
  if (!app || !ctx.account.connections.some((c) => c.app === app)) return false;
  ctx.account.executed.push({ tool, input, at: ctx.now });
  return true;
}

export const connectorRoutes = {
  list: (ctx) => ({ apps: ctx.account.connections.map(({ app, connectionId }) => ({ app, connectionId })) }),
  approvals: (ctx) => ({ approvals: ctx.account.approvals.map((a) => ({ ...a })) }),
  link(ctx, body) {
    const app = requireText(body, "app", "/connectors/link");
    if (!(app in CONNECTOR_APPS)) throw new RouteError(400, `unknown connector "${app}"`);
    const state = randomToken();
    ctx.state.linkStates.set(state, { userId: ctx.account.userId, app, expiresAt: ctx.now + 10 * 60 * 1000 });
    return { url: `${ctx.origin}/connectors/authorize?state=${state}` };
  },
  disconnect(ctx, body) {
    const connectionId = requireText(body, "connectionId", "/connectors/disconnect");
    const before = ctx.account.connections.length;
    ctx.account.connections = ctx.account.connections.filter((c) => c.connectionId !== connectionId);
    if (ctx.account.connections.length === before) throw new RouteError(404, "connection not found");
    return { ok: true };
  },
  decide(ctx, body) {
    const approvalId = requireText(body, "approvalId", "/connectors/decide");
    if (!["allow-once", "always-allow", "deny"].includes(body.choice)) {
      throw new RouteError(400, '/connectors/decide: "choice" must be "allow-once", "always-allow" or "deny"');
    }
    const index = ctx.account.approvals.findIndex((a) => a.id === approvalId);
    if (index !== -1) {
      const [approval] = ctx.account.approvals.splice(index, 1);
      return { ran: decideAction(ctx, approval.tool, approval.input, body.choice) };
    }
    for (const run of ctx.account.runs.values()) {
      const draft = run.drafts?.find((d) => d.id === approvalId);
      if (!draft) continue;
      run.drafts = run.drafts.filter((d) => d !== draft);
      if (run.drafts.length === 0 && run.status === "needs_review") run.status = "delivered";
      return { ran: decideAction(ctx, draft.tool, draft.input, body.choice) };
    }
    throw new RouteError(404, "approval not found");
  },
};

/** The browser page that finishes linking an app (GET /connectors/authorize?state=…). */
export function connectorAuthorize(state, query) {
  const key = query.get("state") ?? "";
  const pending = state.linkStates.get(key);
  state.linkStates.delete(key);
  if (!pending || pending.expiresAt <= state.now()) return { status: 400, text: "This link is not valid any more. Start again from Morvo AI." };
  const account = state.accounts.get(pending.userId);
  if (!account) return { status: 400, text: "This account no longer exists." };
  account.connections.push({ app: pending.app, connectionId: `conn_${randomHex(8)}` });
  return { status: 200, text: `${CONNECTOR_APPS[pending.app]} is connected. You can close this page and return to Morvo AI.` };
}

/** Test control: seeds connections and waiting approvals of an account. */
export function seedConnectors(account, body) {
  for (const app of body.apps ?? []) {
    if (!(app in CONNECTOR_APPS)) throw new CloudError(`unknown connector "${app}"`);
    account.connections.push({ app, connectionId: `conn_${randomHex(8)}` });
  }
  for (const a of body.approvals ?? []) {
    account.approvals.push({ id: `apr_${randomHex(8)}`, tool: String(a.tool), input: a.input ?? {}, source: a.source ?? "task", summary: String(a.summary ?? a.tool) });
  }
  return { apps: account.connections, approvals: account.approvals };
}
