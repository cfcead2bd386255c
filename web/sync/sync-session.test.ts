// The page's sync session and head watch on the real stand-in: the keychain and the SQL plugin are the
// only stand-ins here (an in-memory keychain, better-sqlite3 files), and the cloud URL maps to the
// stand-in's address the way the built configuration maps it to the backend.
import { afterEach, describe, expect, it, vi } from "vitest";
import { adoptDeviceKey, createDeviceKey } from "./device-key";
import { nodeSqlBinding } from "./testing/node-sql-binding";
import { SIGN_IN_FIRST } from "./sync-server";
import { dropSyncSession, heartbeatSender, openSyncSession } from "./sync-session";
import { watchSyncHead } from "./sync-head";
import { msg, tempDatabase, thread } from "./testing/sync-test-device";
import { standInAccounts } from "./testing/sync-test-cloud";

const page = vi.hoisted(() => ({ address: "", keychain: new Map<string, string>(), databases: [] as string[] }));

vi.mock("@/bridge/host", async (original) => ({
  ...(await original<object>()),
  invoke: async (cmd: string, args: { name: string; value?: string }) => {
    if (cmd === "secret_get") return page.keychain.get(args.name) ?? null;
    if (cmd === "secret_set") return void page.keychain.set(args.name, args.value!);
    throw new Error(`Command ${cmd} not found`);
  },
}));
vi.mock("./sql-binding", () => ({
  pluginBinding: async (database: string) => {
    page.databases.push(database);
    return nodeSqlBinding(tempDatabase());
  },
}));
vi.mock("./cloud-config", async (original) => ({
  ...(await original<object>()),
  backendClientAddress: (cloudUrl: string) => (page.address && cloudUrl === `${page.address}/chat` ? page.address : null),
}));

const accounts = standInAccounts();
const cloudUrl = () => `${page.address}/chat`;

afterEach(() => {
  dropSyncSession();
  page.keychain.clear();
});

const devicesOf = async (getToken: () => Promise<string | null>) => {
  const token = await getToken();
  const answer = await fetch(`${page.address}/api/query`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify({ path: "devices:list", args: {} }),
  });
  return ((await answer.json()).value ?? []) as { deviceId: string; accepting: boolean }[];
};

describe("openSyncSession", () => {
  it("shares one session per cloud URL until it is dropped or this Mac's identity is replaced", async () => {
    page.address = accounts.cloud().url;
    const { getToken, close } = await accounts.open();
    try {
      const first = openSyncSession(cloudUrl(), getToken);
      expect(openSyncSession(cloudUrl(), getToken)).toBe(first);
      const session = await first;
      expect((await devicesOf(getToken)).map((d) => d.deviceId)).toEqual([session.key.deviceId]);
      expect(page.databases).toEqual(["sqlite:vuri-sync.db"]);

      dropSyncSession();
      const reopened = await openSyncSession(cloudUrl(), getToken);
      expect(reopened).not.toBe(session);
      expect(reopened.key.deviceId).toBe(session.key.deviceId);

      const restored = { ...createDeviceKey(), deviceId: "restored-id" };
      await adoptDeviceKey(restored);
      const after = await openSyncSession(cloudUrl(), getToken);
      expect(after.key.deviceId).toBe("restored-id");
    } finally {
      close();
    }
  });

  it("keeps no failed open, and refuses a cloud URL without a backend address", async () => {
    page.address = accounts.cloud().url;
    const { getToken, close } = await accounts.open();
    try {
      await expect(openSyncSession(cloudUrl(), async () => null)).rejects.toThrow(SIGN_IN_FIRST);
      await expect(openSyncSession(cloudUrl(), getToken)).resolves.toBeTruthy();
      await expect(openSyncSession("https://elsewhere.example/chat", getToken)).rejects.toThrow("Set the cloud URL in Settings");
    } finally {
      close();
    }
  });
});

describe("the heartbeat sender", () => {
  it("sends nothing without a token, and otherwise records accepting with every request marked keepalive", async () => {
    page.address = accounts.cloud().url;
    const { getToken, start, close } = await accounts.open();
    try {
      const device = await start();
      const keepalive: unknown[] = [];
      const recording: typeof fetch = (input, init) => (keepalive.push(init?.keepalive), fetch(input, init));
      let signedIn = false;
      const send = heartbeatSender(page.address, device.key.deviceId, async () => (signedIn ? getToken() : null), recording);
      await send(true);
      expect(keepalive).toEqual([]);
      signedIn = true;
      await send(true);
      expect((await devicesOf(getToken)).find((d) => d.deviceId === device.key.deviceId)?.accepting).toBe(true);
      await send(false);
      expect((await devicesOf(getToken)).find((d) => d.deviceId === device.key.deviceId)?.accepting).toBe(false);
      expect(keepalive).toEqual([true, true]);
    } finally {
      close();
    }
  });
});

describe("watchSyncHead", () => {
  it("ignores the first answer, calls for every change after it, and stops calling once stopped", async () => {
    page.address = accounts.cloud().url;
    const { getToken, start, close } = await accounts.open();
    const calls = { stopped: 0, running: 0 };
    const stopRunning = watchSyncHead(cloudUrl(), getToken, () => (calls.running += 1));
    const stop = watchSyncHead(cloudUrl(), getToken, () => (calls.stopped += 1));
    try {
      const device = await start();
      const waitFor = async (done: () => boolean) => {
        for (let end = Date.now() + 20_000; !done(); await new Promise((r) => setTimeout(r, 50))) if (Date.now() > end) throw new Error("no head change seen");
      };
      // Nothing changed yet: the first answers call nobody.
      await new Promise((r) => setTimeout(r, 500));
      expect(calls).toEqual({ stopped: 0, running: 0 });

      device.state.threads = [thread("thr1", "One", 1, [msg("msg1", "hello", 1)])];
      await device.pass();
      await waitFor(() => calls.running >= 1 && calls.stopped >= 1);

      stop();
      const before = calls.stopped;
      device.state.threads = [thread("thr1", "Two", 2, [msg("msg1", "hello", 1)])];
      await device.pass();
      await waitFor(() => calls.running >= 2);
      expect(calls.stopped).toBe(before);
    } finally {
      stopRunning();
      stop();
      close();
    }
  });

  it("does nothing for a cloud URL without a backend address", () => {
    const onChange = vi.fn();
    const stop = watchSyncHead("https://elsewhere.example/chat", async () => "token", onChange);
    stop();
    expect(onChange).not.toHaveBeenCalled();
  });
});
