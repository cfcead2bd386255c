import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createCloudServer } from "../server.mjs";

let cloud;
let base;
beforeAll(async () => {
  cloud = createCloudServer({ log: () => {} });
  base = await cloud.listen(0);
});
afterAll(() => cloud.close());

async function call(kind, path, args = {}, token) {
  const response = await fetch(`${base}/api/${kind}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ path, args }),
  });
  return response.json();
}

async function signIn(email) {
  await call("action", "auth:signIn", { provider: "email-code", params: { email } });
  const code = cloud.state.emailCodes.get(email).code;
  const answer = await call("action", "auth:signIn", { provider: "email-code", params: { email, code } });
  return answer.value.tokens.token;
}

function poll(body, token, signal) {
  return fetch(`${base}/api/poll`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
    signal,
  }).then((r) => r.json());
}

describe("sync pull against random histories", () => {
  // A small deterministic generator, so a failure can be replayed.
  function random(seed) {
    let s = seed >>> 0;
    return (n) => {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      return s % n;
    };
  }

  it.each([1, 2, 3, 4, 5])("seed %i: pages cover exactly the other devices' ops in order, cursors never go down", async (seed) => {
    const rand = random(seed);
    const token = await signIn(`fuzz${seed}@example.com`);
    const devices = ["A", "B", "C"];
    const pushed = [];
    const readers = devices.map((device) => ({ device, cursor: 0, got: [] }));
    for (let round = 0; round < 40; round += 1) {
      if (rand(3) > 0) {
        const device = devices[rand(3)];
        const ops = Array.from({ length: rand(60) }, (_, i) => ({ id: `${device}:${round}:${i}`, table: "t", rowId: "r", kind: "put", rev: 1, payloads: null, auth: null, ts: 0 }));
        const answer = await call("mutation", "sync:push", { deviceId: device, ops }, token);
        expect(answer.status).toBe("success");
        pushed.push(...ops.map((op) => ({ id: op.id, device })));
      } else {
        const reader = readers[rand(3)];
        const limit = 1 + rand(30);
        const { value } = await call("query", "sync:pull", { since: reader.cursor, excludeDeviceId: reader.device, limit }, token);
        expect(value.cursor).toBeGreaterThanOrEqual(reader.cursor);
        expect(value.ops.length).toBeLessThanOrEqual(limit);
        reader.got.push(...value.ops.map((op) => op.id));
        reader.cursor = value.cursor;
      }
    }
    for (const reader of readers) {
      for (;;) {
        const { value } = await call("query", "sync:pull", { since: reader.cursor, excludeDeviceId: reader.device, limit: 7 }, token);
        reader.got.push(...value.ops.map((op) => op.id));
        reader.cursor = value.cursor;
        if (value.ops.length < 7) break;
      }
      expect(reader.got).toEqual(pushed.filter((op) => op.device !== reader.device).map((op) => op.id));
    }
  });
});

describe("long-poll subscriptions", () => {
  it("answers at once for a new version, holds an unchanged one until a change or the time limit", async () => {
    const token = await signIn("poll@example.com");
    const first = await poll({ path: "sync:head", args: {}, known: null }, token);
    expect(first).toMatchObject({ status: "success", value: 0 });

    const held = poll({ path: "sync:head", args: {}, known: first.version, timeoutMs: 5_000 }, token);
    let answered = false;
    held.then(() => (answered = true));
    await new Promise((r) => setTimeout(r, 100));
    expect(answered).toBe(false);
    await call("mutation", "sync:push", { deviceId: "A", ops: [{ id: "x", table: "t", rowId: "r", kind: "del", rev: 1, payloads: null, auth: null, ts: 0 }] }, token);
    const changed = await held;
    expect(changed.value).toBe(1);
    expect(changed.version).not.toBe(first.version);

    const quiet = await poll({ path: "sync:head", args: {}, known: changed.version, timeoutMs: 50 }, token);
    expect(quiet).toEqual(changed);
  });

  it("stops listening when the client goes away", async () => {
    const token = await signIn("gone-poll@example.com");
    const first = await poll({ path: "users:me", args: {}, known: null }, token);
    const before = cloud.state.changes.listenerCount("change");
    const controller = new AbortController();
    const held = poll({ path: "users:me", args: {}, known: first.version, timeoutMs: 10_000 }, token, controller.signal).catch((e) => e);
    await new Promise((r) => setTimeout(r, 50));
    expect(cloud.state.changes.listenerCount("change")).toBe(before + 1);
    controller.abort();
    await held;
    await new Promise((r) => setTimeout(r, 50));
    expect(cloud.state.changes.listenerCount("change")).toBe(before);
  });
});

describe("protocol edges", () => {
  it.each([
    ["a body that is not JSON", "/api/query", "{nope", 400, { status: "error", errorMessage: "request body is not JSON" }],
    ["a body that is a list", "/api/query", "[1]", 400, { status: "error", errorMessage: "request body must be a JSON object" }],
    ["a route body that is null", "/connectors/link", "null", 400, { error: "request body must be a JSON object" }],
    ["a poll body that is a number", "/api/poll", "5", 400, { error: "request body must be a JSON object" }],
    ["a body without a path", "/api/query", "{}", 200, { status: "error", errorMessage: '/api/query body: "path" is missing' }],
    ["a path that names an inherited property", "/api/query", '{"path":"constructor"}', 200, { status: "error", errorMessage: 'unknown function "constructor"' }],
    ["an unknown route", "/nowhere", "{}", 404, { error: "no route POST /nowhere" }],
    ["an unknown test control", "/test/nothing", "{}", 404, { error: "unknown test control POST /test/nothing" }],
    ["tampering with an op that isn't stored", "/test/tamper", '{"opId":"none"}', 404, { error: 'no stored operation "none"' }],
  ])("%s", async (_what, path, body, status, answer) => {
    const response = await fetch(`${base}${path}`, { method: "POST", body });
    expect(response.status).toBe(status);
    expect(await response.json()).toEqual(answer);
  });

  it("answers a browser's preflight so the page can call from its own origin", async () => {
    const response = await fetch(`${base}/api/query`, { method: "OPTIONS", headers: { origin: "morvo://localhost", "access-control-request-headers": "authorization" } });
    expect(response.status).toBe(204);
    expect(response.headers.get("access-control-allow-origin")).toBe("morvo://localhost");
    expect(response.headers.get("access-control-allow-headers")).toContain("authorization");
  });

  it.each([
    ["GET", "/test/email-code"],
    ["POST", "/api/action"],
    ["OPTIONS", "/api/query"],
  ])("refuses %s %s from another site's page", async (method, path) => {
    const response = await fetch(`${base}${path}`, { method, headers: { origin: "https://attacker.example" } });
    expect(response.status).toBe(403);
    expect(response.headers.get("access-control-allow-origin")).toBeNull();
  });

  it("answers one scripted value for the next call of a function, then the real one again", async () => {
    const token = await signIn("scripted@example.com");
    const scripted = { status: "joined", targetDeviceId: "mac", targetPublicKey: "k", targetName: "Mac" };
    await fetch(`${base}/test/answer-next`, { method: "POST", body: JSON.stringify({ path: "devices:getPairing", value: scripted }) });
    expect(await call("query", "devices:getPairing", { sessionId: "none" }, token)).toEqual({ status: "success", value: scripted });
    expect(await call("query", "devices:getPairing", { sessionId: "none" }, token)).toEqual({ status: "success", value: null });
  });

  it("refuses a body over the size limit", async () => {
    const response = await fetch(`${base}/image`, { method: "POST", body: "x".repeat(33 * 1024 * 1024) });
    expect(response.status).toBe(413);
  });
});

describe("the program", () => {
  const program = (args, env = {}) =>
    spawn(process.execPath, [fileURLToPath(new URL("../server.mjs", import.meta.url)), ...args], { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...env } });

  it("listens on the loopback address only, prints where, and answers with the script it was given", async () => {
    const dir = mkdtempSync(join(tmpdir(), "cloud-script-"));
    writeFileSync(join(dir, "script.json"), JSON.stringify({ replies: [{ text: "From the file." }] }));
    const child = program(["--port", "0"], { STANDIN_CLOUD_SCRIPT: join(dir, "script.json") });
    try {
      const line = await new Promise((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (c) => {
          out += c;
          if (out.includes("\n")) resolve(out.trim());
        });
        child.once("exit", (code) => reject(new Error(`exited ${code}`)));
      });
      expect(line).toMatch(/^cloud stand-in listening on http:\/\/127\.0\.0\.1:\d+$/);
      const url = line.split(" ").at(-1);
      const api = (path, args, token) =>
        fetch(`${url}/api/action`, { method: "POST", headers: token ? { authorization: `Bearer ${token}` } : {}, body: JSON.stringify({ path, args }) }).then((r) => r.json());
      await api("auth:signIn", { provider: "email-code", params: { email: "file@example.com" } });
      const { code } = await fetch(`${url}/test/email-code`).then((r) => r.json());
      const { value } = await api("auth:signIn", { provider: "email-code", params: { email: "file@example.com", code } });
      const chat = await fetch(`${url}/chat`, { method: "POST", headers: { authorization: `Bearer ${value.tokens.token}` }, body: JSON.stringify({ threadId: "t", messages: [] }) });
      expect((await chat.text()).split("\n").filter(Boolean).map((l) => JSON.parse(l))).toEqual([
        { type: "text-delta", delta: "From " },
        { type: "text-delta", delta: "the " },
        { type: "text-delta", delta: "file." },
        { type: "done" },
      ]);
    } finally {
      child.kill("SIGTERM");
    }
  });

  it("refuses a broken script file", async () => {
    const dir = mkdtempSync(join(tmpdir(), "cloud-script-"));
    writeFileSync(join(dir, "script.json"), JSON.stringify({ replies: [{ times: 0 }] }));
    const child = program(["--port", "0"], { STANDIN_CLOUD_SCRIPT: join(dir, "script.json") });
    const code = await new Promise((resolve) => child.once("exit", resolve));
    expect(code).not.toBe(0);
  });

  it("refuses a port option that isn't a number", async () => {
    const child = program(["--port", "many"]);
    const code = await new Promise((resolve) => child.once("exit", resolve));
    expect(code).toBe(1);
  });
});
