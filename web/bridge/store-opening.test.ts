// Opening the host's store at start, through morvo-dispatch (the host's commands without a window, on real
// SQLite files): the first copy from local storage, a damaged value in it, a copy that fails its check, and
// a store lost after the copy.
import { afterEach, describe, expect, it } from "vitest";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invoke } from "./host";
import { MIGRATED_KEY, openHostStore, type StoreOpening } from "./store-opening";
import { installDispatchBridge, type DispatchBridge } from "./testing/dispatch-bridge";
import { loadStored, saveStored } from "@/records/storage";
import type { HostStore } from "./host-store";

/** Local storage as the web view has it: insertion-ordered keys, each a text. */
class LocalStorage {
  readonly values = new Map<string, string>();
  constructor(entries: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(entries)) this.values.set(key, value);
  }
  get length() {
    return this.values.size;
  }
  key(index: number) {
    return [...this.values.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
}

const scope = globalThis as { window?: unknown };
const running: { bridge: DispatchBridge; data: string }[] = [];

/** A host of its own data folder; `data` reuses a folder (a restart). */
function startHost(data = mkdtempSync(join(tmpdir(), "morvo-store-"))) {
  const bridge = installDispatchBridge(scope, { env: { XDG_DATA_HOME: data } });
  running.push({ bridge, data });
  return { data, folder: join(data, "app.vedadav.desktop"), stop: () => bridge.close() };
}

afterEach(async () => {
  for (const { bridge, data } of running.splice(0)) {
    await bridge.close();
    rmSync(data, { recursive: true, force: true });
  }
  delete scope.window;
});

const storeOf = (opening: StoreOpening): HostStore => {
  if (!("store" in opening)) throw new Error(`the store did not open: ${JSON.stringify(opening.fault)}`);
  return opening.store;
};

/** 10,000 messages in 50 chats, as the page writes them. */
function chats() {
  return Array.from({ length: 50 }, (_, t) => ({
    id: `thr_${t}`,
    title: `Chat ${t}`,
    updatedAt: 1_700_000_000_000 + t,
    messages: Array.from({ length: 200 }, (_, m) => ({
      id: `msg_${t}_${m}`,
      role: m % 2 ? "assistant" : "user",
      text: `Message ${m} of chat ${t}: ${"é🙂 words ".repeat(20)}`,
      createdAt: 1_700_000_000_000 + m,
      ...(m === 3 ? { images: ["blob:vuri/1"], blobId: "blob_1" } : {}),
    })),
  }));
}

describe("the host's store at start", () => {
  it("copies local storage at the first start, key for key and text for text, and reads its own copy after", async () => {
    const threads = JSON.stringify(chats());
    const local = new LocalStorage({
      theme: "dark",
      "vuri:threads": threads,
      "vuri:settings": '{"zeta":1,"alpha":{"b":2,"a":1}}',
      "vuri:auth": '{"address":"http://127.0.0.1:1","token":"t","refreshToken":"r","expiresAt":1}',
      "vuri.nameAsked": "1",
      "vuri.auth.oauthProvider": "google",
    });
    const before = new Map(local.values);
    const host = startHost();
    const store = storeOf(await openHostStore({ local }));
    for (const [key, text] of before) if (key !== "theme") expect(store.getItem(key), key).toBe(text);
    expect(store.getItem("theme")).toBeNull();
    // The old values stay; local storage says they moved.
    for (const [key, text] of before) expect(local.getItem(key)).toBe(text);
    expect(local.getItem(MIGRATED_KEY)).not.toBeNull();

    // A restart reads the store, not the older local copy.
    local.setItem("vuri:settings", '{"stale":true}');
    await host.stop();
    startHost(host.data);
    const again = storeOf(await openHostStore({ local }));
    expect(again.getItem("vuri:threads")).toBe(threads);
    expect(again.getItem("vuri:settings")).toBe(before.get("vuri:settings"));
    // A hang's limit: digesting and copying 10,000 messages twice took past 30 s beside other suites on a loaded machine.
  }, 180_000);

  it("copies a damaged value as it is and keeps it aside before anything is written over it", async () => {
    const local = new LocalStorage({ "vuri:threads": '[{"id":"thr_1","messages":[{"id"', "vuri:memory": '["fact"]' });
    const host = startHost();
    const store = storeOf(await openHostStore({ local }));
    expect(store.getItem("vuri:threads")).toBe(local.getItem("vuri:threads"));
    expect(loadStored("threads", [], store)).toEqual([]);
    saveStored("threads", [{ id: "thr_2", title: "new", updatedAt: 1, messages: [] }], store);
    await store.whenWritten();
    await host.stop();
    startHost(host.data);
    const reopened = storeOf(await openHostStore({ local }));
    const values = (await invoke<{ values: Record<string, string> }>("plugin:store|load")).values;
    const aside = Object.entries(values).filter(([key]) => key.startsWith("vuri:threads:unreadable:"));
    expect(aside.map(([, text]) => text)).toEqual([local.getItem("vuri:threads")]);
    expect(JSON.parse(reopened.getItem("vuri:threads")!)).toEqual([{ id: "thr_2", title: "new", updatedAt: 1, messages: [] }]);
  });

  it("leaves both stores as they were when the copy fails its check, and copies at the next start", async () => {
    const local = new LocalStorage({ "vuri:memory": '["one"]', "vuri:settings": "{}" });
    const host = startHost();
    const tampered = await openHostStore({
      local,
      // What reaches the host differs from what was read (a value lost on the way).
      call: <T,>(cmd: string, args?: Record<string, unknown>) =>
        invoke<T>(cmd, cmd === "plugin:store|migrate" ? { ...args, values: { "vuri:memory": '["one"]' } } : args),
    });
    expect("fault" in tampered && tampered.fault).toMatchObject({ stage: "migrate", cause: "check", folder: host.folder });
    expect(local.getItem(MIGRATED_KEY)).toBeNull();
    expect(existsSync(join(host.folder, "vuri-store.db"))).toBe(false);
    const store = storeOf(await openHostStore({ local }));
    expect(store.getItem("vuri:settings")).toBe("{}");
  });

  it("saves a heavy user's year of chats (50 MB) and a change to one of them, and reopens every chat whole after a restart", async () => {
    // 20,000 messages of 2,500 characters in chats of 100, and a message carrying a 10 MB text attachment.
    const line = "A reply of a long conversation, with some détails 🙂 and numbers 12345. ";
    const text = line.repeat(Math.ceil(2500 / line.length)).slice(0, 2500);
    const year = Array.from({ length: 200 }, (_, t) => ({
      id: `thr_${t}`,
      title: `Chat ${t}`,
      updatedAt: 1_700_000_000_000 + t,
      messages: Array.from({ length: 100 }, (_, m) => ({
        id: `msg_${t}_${m}`,
        role: m % 2 ? "assistant" : "user",
        text,
        createdAt: 1_700_000_000_000 + m,
        ...(t === 7 && m === 10 ? { attachments: [{ id: "att_1", kind: "text", name: "big.csv", mediaType: "text/csv", bytes: 10_000_000, text: "x,y\n".repeat(2_500_000) }] } : {}),
      })),
    }));
    const local = new LocalStorage();
    const host = startHost();
    const store = storeOf(await openHostStore({ local }));
    expect(saveStored("threads", year, store)).toBe(true);
    await store.whenWritten();
    expect(store.currentFault()).toBeNull();
    // A reply added to one chat afterwards: only that chat changes.
    const changed = year.map((thread) =>
      thread.id === "thr_3" ? { ...thread, messages: [...thread.messages, { id: "msg_new", role: "assistant", text: "The newest reply.", createdAt: 1_800_000_000_000 }] } : thread,
    );
    expect(saveStored("threads", changed, store)).toBe(true);
    await store.whenWritten();
    await host.stop();

    startHost(host.data);
    const reopened = storeOf(await openHostStore({ local }));
    expect(loadStored("threads", [], reopened)).toEqual(changed);
  }, 300_000);

  it("says a store lost after the copy, instead of copying the older values again", async () => {
    const local = new LocalStorage({ "vuri:memory": '["old"]', [MIGRATED_KEY]: "2026-01-01T00:00:00.000Z" });
    const host = startHost();
    const opening = await openHostStore({ local });
    expect("fault" in opening && opening.fault).toMatchObject({ stage: "missing", cause: "missing", file: join(host.folder, "vuri-store.db") });
    expect(readdirSync(host.folder).filter((name) => name.startsWith("vuri-store"))).toEqual([]);
  });
});
