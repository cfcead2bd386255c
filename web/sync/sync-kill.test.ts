import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { mkdirSync, mkdtempSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { rolldown } from "rolldown";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MemoryStore } from "@/records/storage";
import type { BackendClient } from "./backend-client";
import { type CloudStandIn, startCloudStandIn } from "./testing/cloud-standin";
import { createDeviceKey, encodeSecretKey } from "./device-key";
import type { KillChildConfig } from "./testing/sync-kill-child";
import { syncSnapshot } from "./sync-snapshot";
import { msg, tempDatabase, testAccounts, thread } from "./testing/sync-test-device";
import { storedTrust } from "./trust-store";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
// The child's module is bundled once (with the page's "@" alias), so each child starts at once.
let bundle = "";
async function bundleChild() {
  // Inside the page's folder, so the child finds better-sqlite3 and libsodium in its node_modules.
  const cache = join(WEB, "node_modules", ".cache");
  mkdirSync(cache, { recursive: true });
  const output = join(mkdtempSync(join(cache, "vuri-kill-")), "child.mjs");
  const built = await rolldown({ input: join(WEB, "sync", "testing", "sync-kill-child.ts"), platform: "node", resolve: { alias: { "@": WEB } }, external: ["better-sqlite3", "libsodium-wrappers"], logLevel: "silent" });
  await built.write({ file: output, format: "esm" });
  await built.close();
  return output;
}
const launch = () => `import { main } from ${JSON.stringify(pathToFileURL(bundle).href)}; await main(JSON.parse(process.argv[1]));`;

function runChild(config: KillChildConfig): Promise<{ signal: NodeJS.Signals | null; code: number | null; output: string }> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ["--input-type=module", "-e", launch(), JSON.stringify(config)], { cwd: WEB, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("error", reject);
    child.on("exit", (code, signal) => resolve({ code, signal, output }));
  });
}

interface RawOp {
  id: string;
  deviceId: string;
  table: string;
  rowId: string;
  rev: number;
}

/** Every op of the account, in the backend's order. */
async function allOps(client: BackendClient): Promise<RawOp[]> {
  const ops: RawOp[] = [];
  for (let since = 0; ; ) {
    const page = await client.query<{ cursor: number; ops: RawOp[] }>("sync:pull", { since, excludeDeviceId: "", limit: 200 });
    ops.push(...page.ops);
    if (page.ops.length < 200) return ops;
    since = page.cursor;
  }
}

let cloud: CloudStandIn;
beforeAll(async () => {
  [cloud, bundle] = await Promise.all([startCloudStandIn(), bundleChild()]);
});
afterAll(async () => {
  await cloud?.stop();
});
const accounts = testAccounts(() => cloud);

/** A peer with three chats of its own and a device (in a child) with two new chats to write and push. */
async function scenario(acc: Awaited<ReturnType<typeof accounts.open>>, killAt: number) {
  const key = createDeviceKey();
  const peer = await acc.start();
  await peer.sync.trust(key.deviceId, key.publicKey);
  peer.state.threads = [thread("p1", "peer one", 1), thread("p2", "peer two", 2), thread("p3", "peer three", 3)];
  await peer.pass();
  const local = { threads: [thread("l1", "local one", 4, [msg("lm1", "hi", 1)]), thread("l2", "local two", 5)], memory: [], projects: [], projectFiles: [], artifacts: [] };
  const file = tempDatabase();
  const config: KillChildConfig = {
    address: cloud.url,
    token: (await acc.getToken())!,
    secret: encodeSecretKey(key.secretKey),
    deviceId: key.deviceId,
    file,
    peer: { deviceId: peer.key.deviceId, publicKey: peer.key.publicKey },
    state: local,
    killAt,
  };
  const run = await runChild(config);
  return { key, peer, local, file, run };
}

describe("a device killed during a pass", () => {
  it("converges after a restart whatever statement the kill hit", { timeout: 600_000 }, async () => {
    const acc = await accounts.open();
    const clean = await scenario(acc, 0);
    const total = Number(/statements (\d+)/.exec(clean.run.output)?.[1]);
    expect(total, clean.run.output).toBeGreaterThan(10);

    try {
      // Each kill point has its own devices and files; a few run side by side.
      const killPoint = async (killAt: number) => {
        const { key, peer, local, file, run } = await scenario(acc, killAt);
        expect(run.signal, `kill at ${killAt}: ${run.output}`).toBe("SIGKILL");
        const trustStorage = new MemoryStore();
        storedTrust(trustStorage).add(peer.key.deviceId, peer.key.publicKey);
        const restarted = await acc.start({ key, file, trustStorage });
        // The cursor never passed an op of the peer that isn't applied.
        const cursor = await restarted.sync.engine.store.getCursor();
        for (const op of (await allOps(acc.client)).slice(0, cursor).filter((o) => o.deviceId === peer.key.deviceId)) {
          const row = await restarted.sync.engine.store.getRow(op.table, op.rowId);
          expect(row?.rev ?? -1, `kill at ${killAt}: ${op.id} is behind the cursor ${cursor}`).toBeGreaterThanOrEqual(op.rev);
        }
        restarted.state = { ...local };
        for (let round = 0; round < 3; round++) {
          await restarted.pass();
          await peer.pass();
        }
        const [mine, theirs] = await Promise.all([syncSnapshot(restarted.sync.engine), syncSnapshot(peer.sync.engine)]);
        expect(theirs, `kill at ${killAt}`).toEqual(mine);
        expect(mine.threads.map((t) => t.id).sort(), `kill at ${killAt}`).toEqual(["l1", "l2", "p1", "p2", "p3"]);
        expect(mine.threads.find((t) => t.id === "l1")?.messages.map((m) => m.id), `kill at ${killAt}`).toEqual(["lm1"]);
      };
      for (let first = 1; first <= total; first += 4) {
        await Promise.all([first, first + 1, first + 2, first + 3].filter((k) => k <= total).map(killPoint));
      }
    } finally {
      acc.close();
    }
  });
});
