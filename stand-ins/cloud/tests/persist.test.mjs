// The stand-in as ./run starts it, with a state file: a restart keeps accounts and sessions, and a file that
// can't be read is set aside with a warning while the stand-in starts empty.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

/** Starts the program; resolves once it listens, with its address and what it wrote to standard error. */
function start(args) {
  const child = spawn(process.execPath, [fileURLToPath(new URL("../server.mjs", import.meta.url)), "--port", "0", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let err = "";
  child.stderr.on("data", (c) => (err += c));
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (c) => {
      out += c;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (match) resolve({ child, base: match[1], stderr: () => err });
    });
    child.on("exit", (code) => reject(new Error(`the stand-in exited with ${code}: ${err}`)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", (code) => resolve(code));
    child.kill("SIGTERM");
  });
}

async function call(base, kind, path, args = {}, token) {
  const response = await fetch(`${base}/api/${kind}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ path, args }),
  });
  return response.json();
}

describe("the cloud stand-in with a state file", () => {
  it("keeps the account and its session across a restart", async () => {
    const file = join(mkdtempSync(join(tmpdir(), "cloud-state-")), "state.json");
    const first = await start(["--state-file", file]);
    await call(first.base, "action", "auth:signIn", { provider: "email-code", params: { email: "ada@example.com" } });
    const { code } = await (await fetch(`${first.base}/test/email-code?email=ada@example.com`)).json();
    const signedIn = await call(first.base, "action", "auth:signIn", { provider: "email-code", params: { email: "ada@example.com", code } });
    const token = signedIn.value.tokens.token;
    await call(first.base, "mutation", "users:setName", { name: "Ada" }, token);
    expect(await stop(first.child)).toBe(0);
    expect(statSync(file).mode & 0o777).toBe(0o600);

    const second = await start(["--state-file", file]);
    try {
      const me = await call(second.base, "query", "users:me", {}, token);
      expect(me).toMatchObject({ status: "success", value: { email: "ada@example.com", displayName: "Ada" } });
      expect(second.stderr()).toBe("");
    } finally {
      await stop(second.child);
    }
  });

  it("sets an unreadable file aside with a warning and starts empty", async () => {
    const dir = mkdtempSync(join(tmpdir(), "cloud-state-"));
    const file = join(dir, "state.json");
    writeFileSync(file, '{"version": 1, "accounts": ');
    const cloud = await start(["--state-file", file]);
    try {
      expect(cloud.stderr()).toMatch(/warning: the saved state in .*state\.json could not be read .*set aside as .*state\.json\.unreadable-\d+/);
      const aside = readdirSync(dir).filter((name) => name.startsWith("state.json.unreadable-"));
      expect(aside).toHaveLength(1);
      expect(readFileSync(join(dir, aside[0]), "utf8")).toBe('{"version": 1, "accounts": ');
      const state = await (await fetch(`${cloud.base}/test/state`)).json();
      expect(state.accounts).toEqual([]);
    } finally {
      await stop(cloud.child);
    }
    expect(existsSync(file)).toBe(true); // the empty state, written at shut-down
  });
});
