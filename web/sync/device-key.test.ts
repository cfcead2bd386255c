import { x25519 } from "@noble/curves/ed25519.js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import {
  createDeviceKey,
  decodeSecretKey,
  deviceKeyFromSecret,
  encodeSecretKey,
} from "./device-key";

/** The host's two keychain commands over a map, recording every call, with failures on demand. */
class FakeKeychain {
  items = new Map<string, string>();
  calls: string[] = [];
  failures = new Map<string, string>();
  /** While set, every answer waits for it. */
  gate: Promise<void> | null = null;

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const name = args.name as string;
    this.calls.push(cmd === "secret_set" ? `set ${name}` : `get ${name}`);
    if (this.gate) await this.gate;
    const failure = this.failures.get(`${cmd} ${name}`);
    if (failure !== undefined) throw failure;
    if (cmd === "secret_get") return this.items.get(name) ?? null;
    if (cmd === "secret_set") {
      this.items.set(name, args.value as string);
      return null;
    }
    throw `Command ${cmd} not found`;
  };
}

let keychain: FakeKeychain;
beforeEach(() => {
  keychain = new FakeKeychain();
  vi.stubGlobal("window", {
    __MORVO_INTERNALS__: { invoke: keychain.invoke, listen: vi.fn(), unlisten: vi.fn(), Channel: class {} },
  });
  vi.resetModules();
});
afterEach(() => {
  vi.unstubAllGlobals();
});

// A fresh copy per test: the module keeps its one-load-at-a-time state between calls.
const fresh = () => import("./device-key");
const storedKeyOf = (secret: string) => toBase64Url(x25519.getPublicKey(fromBase64Url(secret)));

describe("device key values", () => {
  it("creates an id of 8 bytes and a key pair whose public half belongs to the secret", () => {
    const key = createDeviceKey();
    expect(key.deviceId).toMatch(/^[A-Za-z0-9_-]{11}=$/);
    expect(fromBase64Url(key.deviceId)).toHaveLength(8);
    expect(key.secretKey).toHaveLength(32);
    expect(key.publicKey).toBe(toBase64Url(x25519.getPublicKey(key.secretKey)));
    expect(createDeviceKey().deviceId).not.toBe(key.deviceId);
  });

  it("derives the public key from a secret, with an empty id, and round-trips the secret's text", () => {
    const secret = new Uint8Array(32).fill(5);
    const key = deviceKeyFromSecret(secret);
    expect(key).toEqual({ deviceId: "", secretKey: secret, publicKey: toBase64Url(x25519.getPublicKey(secret)) });
    const text = encodeSecretKey(secret);
    expect(text).toMatch(/^[A-Za-z0-9_-]{43}=$/);
    expect(decodeSecretKey(text)).toEqual(secret);
  });

  it.each([
    ["an empty secret", () => deviceKeyFromSecret(new Uint8Array(0)), "device secret key must be 32 bytes"],
    ["a 31-byte secret", () => deviceKeyFromSecret(new Uint8Array(31)), "device secret key must be 32 bytes"],
    ["a 33-byte secret", () => deviceKeyFromSecret(new Uint8Array(33)), "device secret key must be 32 bytes"],
    ["stored text of 24 bytes", () => decodeSecretKey(toBase64Url(new Uint8Array(24))), "device secret key must be 32 bytes"],
    ["stored text of nothing", () => decodeSecretKey(""), "device secret key must be 32 bytes"],
    ["stored text without padding", () => decodeSecretKey(toBase64Url(new Uint8Array(32)).slice(0, 43)), "invalid base64"],
    ["stored text with a line feed", () => decodeSecretKey(`${toBase64Url(new Uint8Array(32)).slice(0, 43)}\n`), "invalid base64"],
  ])("refuses %s", (_, run, message) => {
    expect(run).toThrow(new RegExp(`^${message}$`));
  });
});

describe("loadOrCreateDeviceKey", () => {
  it("creates and stores both items on a first start, the secret first, and loads them afterwards", async () => {
    const { loadOrCreateDeviceKey } = await fresh();
    const first = await loadOrCreateDeviceKey();
    expect(keychain.calls).toEqual(["get device-secret", "get device-id", "set device-secret", "set device-id"]);
    const secret = keychain.items.get("device-secret")!;
    expect(secret).toMatch(/^[A-Za-z0-9_-]{43}=$/);
    expect(keychain.items.get("device-id")).toBe(first.deviceId);
    expect(first.deviceId).toHaveLength(12);
    expect(storedKeyOf(secret)).toBe(first.publicKey);

    keychain.calls = [];
    const second = await loadOrCreateDeviceKey();
    expect(second.deviceId).toBe(first.deviceId);
    expect(second.publicKey).toBe(first.publicKey);
    expect(keychain.calls).toEqual(["get device-secret", "get device-id"]);
  });

  it("takes a stored id as it is", async () => {
    keychain.items.set("device-secret", toBase64Url(new Uint8Array(32).fill(1)));
    keychain.items.set("device-id", "not even base64");
    const { loadOrCreateDeviceKey } = await fresh();
    expect((await loadOrCreateDeviceKey()).deviceId).toBe("not even base64");
  });

  it.each([
    ["only the id", { "device-id": "AAAAAAAAAAA=" }],
    ["only the secret", { "device-secret": toBase64Url(new Uint8Array(32).fill(2)) }],
    ["an empty secret and an id", { "device-secret": "", "device-id": "AAAAAAAAAAA=" }],
  ])("replaces both items when the keychain holds %s", async (_, items) => {
    for (const [name, value] of Object.entries(items)) keychain.items.set(name, value);
    const { loadOrCreateDeviceKey } = await fresh();
    const key = await loadOrCreateDeviceKey();
    expect(keychain.items.get("device-id")).toBe(key.deviceId);
    expect(key.deviceId).not.toBe("AAAAAAAAAAA=");
    expect(storedKeyOf(keychain.items.get("device-secret")!)).toBe(key.publicKey);
    expect(keychain.items.get("device-secret")).not.toBe(toBase64Url(new Uint8Array(32).fill(2)));
  });

  it.each([
    ["unpadded", toBase64Url(new Uint8Array(32).fill(3)).slice(0, 43), "invalid base64"],
    ["16 bytes long", toBase64Url(new Uint8Array(16)), "device secret key must be 32 bytes"],
  ])("refuses a stored secret that is %s and creates nothing in its place", async (_, secret, message) => {
    keychain.items.set("device-secret", secret);
    keychain.items.set("device-id", "AAAAAAAAAAA=");
    const { loadOrCreateDeviceKey } = await fresh();
    await expect(loadOrCreateDeviceKey()).rejects.toThrow(message);
    expect(keychain.calls.filter((call) => call.startsWith("set"))).toEqual([]);
    expect(keychain.items.get("device-secret")).toBe(secret);
  });

  it("gives every caller of a first start the same identity, created once", async () => {
    let open!: () => void;
    keychain.gate = new Promise((resolve) => (open = resolve));
    const { loadOrCreateDeviceKey } = await fresh();
    const loads = [loadOrCreateDeviceKey(), loadOrCreateDeviceKey(), loadOrCreateDeviceKey()];
    open();
    const keys = await Promise.all(loads);
    expect(new Set(keys.map((key) => key.deviceId)).size).toBe(1);
    expect(keys[0].deviceId).toBe(keychain.items.get("device-id"));
    expect(keychain.calls.filter((call) => call.startsWith("set"))).toEqual(["set device-secret", "set device-id"]);
    // Once settled, a later call reads the keychain again and finds the same identity.
    expect((await loadOrCreateDeviceKey()).deviceId).toBe(keys[0].deviceId);
  });

  it("rejects with the keychain's own text", async () => {
    keychain.failures.set("secret_get device-id", "The name org.freedesktop.secrets was not provided");
    const { loadOrCreateDeviceKey } = await fresh();
    await expect(loadOrCreateDeviceKey()).rejects.toBe("The name org.freedesktop.secrets was not provided");
    // A failed load does not stick: the next call tries again.
    keychain.failures.clear();
    await expect(loadOrCreateDeviceKey()).resolves.toMatchObject({ deviceId: expect.stringMatching(/=$/) });
  });

  it("never uses an identity whose id was not written", async () => {
    keychain.failures.set("secret_set device-id", "write failed");
    const { loadOrCreateDeviceKey } = await fresh();
    await expect(loadOrCreateDeviceKey()).rejects.toBe("write failed");
    const halfSecret = keychain.items.get("device-secret");
    expect(halfSecret).toBeDefined();
    expect(keychain.items.has("device-id")).toBe(false);

    keychain.failures.clear();
    const key = await loadOrCreateDeviceKey();
    expect(keychain.items.get("device-secret")).not.toBe(halfSecret);
    expect(storedKeyOf(keychain.items.get("device-secret")!)).toBe(key.publicKey);
    expect(keychain.items.get("device-id")).toBe(key.deviceId);
  });
});

describe("adoptDeviceKey", () => {
  it("writes the secret and then the id, and tells the sync session afterwards", async () => {
    const { adoptDeviceKey, onDeviceKeyAdopted, loadOrCreateDeviceKey } = await fresh();
    const restored = { ...deviceKeyFromSecret(new Uint8Array(32).fill(9)), deviceId: "CQkJCQkJCQk=" };
    const seen: string[] = [];
    const stop = onDeviceKeyAdopted((key) => seen.push(`${key.deviceId} after ${keychain.calls.length} calls`));
    await adoptDeviceKey(restored);
    expect(keychain.calls).toEqual(["set device-secret", "set device-id"]);
    expect(seen).toEqual(["CQkJCQkJCQk= after 2 calls"]);
    expect(keychain.items.get("device-secret")).toBe(encodeSecretKey(restored.secretKey));

    const loaded = await loadOrCreateDeviceKey();
    expect(loaded).toEqual(restored);
    stop();
    await adoptDeviceKey(restored);
    expect(seen).toHaveLength(1);
  });

  it("waits for a load in progress, so the restored identity is the one left", async () => {
    let open!: () => void;
    keychain.gate = new Promise((resolve) => (open = resolve));
    const { adoptDeviceKey, loadOrCreateDeviceKey } = await fresh();
    const restored = { ...deviceKeyFromSecret(new Uint8Array(32).fill(7)), deviceId: "BwcHBwcHBwc=" };
    const load = loadOrCreateDeviceKey();
    const adopt = adoptDeviceKey(restored);
    open();
    await Promise.all([load, adopt]);
    expect(keychain.items.get("device-id")).toBe("BwcHBwcHBwc=");
    expect(keychain.items.get("device-secret")).toBe(encodeSecretKey(restored.secretKey));
  });

  it("rejects with the keychain's text and tells no one", async () => {
    keychain.failures.set("secret_set device-secret", "locked");
    const { adoptDeviceKey, onDeviceKeyAdopted } = await fresh();
    const listener = vi.fn();
    onDeviceKeyAdopted(listener);
    await expect(adoptDeviceKey(createDeviceKey())).rejects.toBe("locked");
    expect(listener).not.toHaveBeenCalled();
  });
});
