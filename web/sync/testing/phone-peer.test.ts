import { describe, expect, it } from "vitest";
import { standInAccounts } from "./sync-test-cloud";
import { TestDevice } from "./sync-test-device";
import { PhonePeer } from "./phone-peer";

const { cloud } = standInAccounts();
let count = 0;

/** A Mac (the sync engine) and a phone (this peer) on one account, each signed in on its own. */
async function macAndPhone() {
  count += 1;
  const email = `phone-${count}-${Date.now()}@example.com`;
  const macSignIn = await cloud().signIn(email);
  const phoneSignIn = await cloud().signIn(email);
  const mac = await TestDevice.start({ address: cloud().url, getToken: () => macSignIn.auth.getToken() });
  const phone = await PhonePeer.register(cloud().url, () => phoneSignIn.auth.getToken());
  return { acc: { close: () => mac.close() }, mac, phone };
}

describe("the scripted phone", () => {
  it("registers as an iPhone and hands a request the Mac can read, then reads the Mac's reply", async () => {
    const { acc, mac, phone } = await macAndPhone();
    try {
      const devices = await phone.calls.query<{ deviceId: string; platform: string }[]>("devices:list", {});
      expect(devices.find((d) => d.deviceId === phone.deviceId)?.platform).toBe("iphone");

      await mac.sync.trust(phone.deviceId, phone.key.publicKey);
      await phone.trust(mac.key.deviceId, mac.key.publicKey);
      const request = await phone.writeRequest({ text: "What is 2+2?", targetDeviceId: mac.key.deviceId, requestedAt: 1000 });
      await mac.pass();
      const thread = mac.state.threads.find((t) => t.id === request.threadId);
      expect(thread?.title).toBe("New chat");
      expect(thread?.messages.map((m) => [m.id, m.role, m.text])).toEqual([
        [request.userId, "user", "What is 2+2?"],
        [request.replyId, "assistant", ""],
      ]);
      expect(thread?.messages[1].handoff).toEqual({ status: "waiting", kind: "chat", requestedAt: 1000, targetDeviceId: mac.key.deviceId });

      mac.state = {
        ...mac.state,
        threads: mac.state.threads.map((t) => ({
          ...t,
          messages: t.messages.map((m) => (m.id === request.replyId ? { ...m, text: "4", handoff: { ...(m.handoff as object), status: "done" } } : m)),
        })),
      };
      await mac.pass();
      const reply = await phone.readReply(request);
      expect(reply).toMatchObject({ text: "4", handoff: { status: "done" }, threadId: request.threadId });
      expect(phone.dropped).toEqual([]);
    } finally {
      acc.close();
    }
  });

  it("reads nothing from a device it doesn't trust, and that device can't read the phone", async () => {
    const { acc, mac, phone } = await macAndPhone();
    try {
      await mac.sync.trust(phone.deviceId, phone.key.publicKey);
      const request = await phone.writeRequest({ text: "hi" });
      await mac.pass();
      expect(mac.state.threads).toEqual([]);

      mac.state = { ...mac.state, threads: [{ id: "thr_mac", title: "On the Mac", updatedAt: 5, messages: [] }] };
      await mac.pass();
      await phone.readReply(request);
      expect(phone.value("threads", "thr_mac")).toBeUndefined();
      expect(phone.dropped.length).toBeGreaterThan(0);
    } finally {
      acc.close();
    }
  });

  it("refuses to trust a low-order key", async () => {
    const { acc, phone } = await macAndPhone();
    try {
      await expect(phone.trust("zero", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")).rejects.toThrow();
    } finally {
      acc.close();
    }
  });
});
