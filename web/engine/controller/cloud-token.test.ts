// The access token kept in the keychain: never in the stored settings record, moved there from an old
// record, written one at a time with the last value winning, and kept in memory only without a keychain.
import { describe, expect, it, vi } from "vitest";
import { readCloudToken, serialWriter, type TokenVault } from "./cloud-token";
import { VuriStore } from "./controller";
import { MemoryStore } from "@/records/storage";

const CLOUD = "https://cloud.test/chat";

/** A keychain whose writes finish only when the test lets them. */
class FakeVault implements TokenVault {
  value: string | null = null;
  writes: string[] = [];
  private gates: (() => void)[] = [];
  holdWrites = false;
  running = 0;
  maxRunning = 0;
  async read() {
    return this.value;
  }
  async write(value: string) {
    this.running += 1;
    this.maxRunning = Math.max(this.maxRunning, this.running);
    if (this.holdWrites) await new Promise<void>((resolve) => this.gates.push(resolve));
    this.running -= 1;
    this.writes.push(value);
    this.value = value;
  }
  release() {
    for (const open of this.gates.splice(0)) open();
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const stored = (store: MemoryStore) => JSON.parse(store.getItem("vuri:settings") ?? "{}") as Record<string, unknown>;

function started(store: MemoryStore, vault: FakeVault | null, cloudToken?: string) {
  const vuri = new VuriStore({ store, defaultCloudUrl: CLOUD, isDesktopShell: () => false, tokenVault: vault, cloudToken, warn: () => {} });
  vuri.start();
  return vuri;
}

describe("the access token", () => {
  it("stays out of the stored record while typed, and the keychain ends with the last value", async () => {
    const store = new MemoryStore();
    const vault = new FakeVault();
    vault.holdWrites = true;
    const vuri = started(store, vault);
    for (const token of ["tok-s", "tok-se", "tok-sec", "tok-secret"]) vuri.setSettings((s) => ({ ...s, cloudToken: token }));
    expect(vuri.getState().settings.cloudToken).toBe("tok-secret");
    expect(store.getItem("vuri:settings")).not.toContain("tok-");
    expect(stored(store)).not.toHaveProperty("cloudToken");
    for (let i = 0; i < 5; i++) {
      vault.release();
      await settle();
    }
    expect(vault.maxRunning).toBe(1);
    expect(vault.writes[0]).toBe("tok-s");
    expect(vault.writes.at(-1)).toBe("tok-secret");
    expect(vault.writes.length).toBeLessThanOrEqual(2);
  });

  it("comes back from the keychain after a restart", async () => {
    const store = new MemoryStore();
    const vault = new FakeVault();
    started(store, vault).setSettings((s) => ({ ...s, cloudToken: "tok-1" }));
    await settle();
    const token = await readCloudToken(vault, () => {});
    const again = started(store, vault, token);
    expect(again.getState().settings.cloudToken).toBe("tok-1");
    expect(stored(store)).not.toHaveProperty("cloudToken");
  });

  it("moves a token an old record still holds into the keychain and cleans the record", async () => {
    const store = new MemoryStore();
    store.setItem("vuri:settings", JSON.stringify({ cloudUrl: CLOUD, cloudToken: "old-secret" }));
    const vault = new FakeVault();
    const vuri = started(store, vault, "");
    expect(vuri.getState().settings.cloudToken).toBe("old-secret");
    expect(store.getItem("vuri:settings")).not.toContain("old-secret");
    await settle();
    expect(vault.writes).toEqual(["old-secret"]);
  });

  it("is kept in memory only outside the desktop shell, an old record's token included", () => {
    const store = new MemoryStore();
    store.setItem("vuri:settings", JSON.stringify({ cloudToken: "old" }));
    const vuri = started(store, null);
    vuri.setSettings((s) => ({ ...s, cloudToken: "typed" }));
    expect(vuri.getState().settings.cloudToken).toBe("typed");
    expect([...store.values.values()].join("")).not.toMatch(/old|typed/);
  });

  it("reads as empty when the keychain fails, and says so", async () => {
    const warn = vi.fn();
    const failing: TokenVault = { read: async () => Promise.reject(new Error("locked")), write: async () => {} };
    await expect(readCloudToken(failing, warn)).resolves.toBe("");
    expect(warn).toHaveBeenCalledOnce();
  });

  it("goes on writing after a failed write", async () => {
    const warn = vi.fn();
    const seen: string[] = [];
    const vault: TokenVault = {
      read: async () => null,
      write: async (value) => {
        seen.push(value);
        if (value === "bad") throw new Error("denied");
      },
    };
    const writer = serialWriter(vault, warn);
    writer.write("bad");
    await writer.idle();
    writer.write("good");
    await writer.idle();
    expect(seen).toEqual(["bad", "good"]);
    expect(warn).toHaveBeenCalledOnce();
  });
});
