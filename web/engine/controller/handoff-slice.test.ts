// Requests from the phone end to end: the scripted phone writes them through the cloud stand-in, the
// controller's sync hook brings them in, the runner answers with the chat server stand-in, and the phone
// reads the reply back.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { DriverEnv } from "@/sync/sync-driver";
import { standInAccounts } from "@/sync/testing/sync-test-cloud";
import { TestDevice } from "@/sync/testing/sync-test-device";
import { PhonePeer, type WrittenRequest } from "@/sync/testing/phone-peer";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { HANDOFF_BUSY_NOTICE, VuriStore } from "./controller";
import { HANDOFF_MARK, NO_REPLY } from "./handoff-slice";
import { MemoryStore } from "@/records/storage";

const { cloud } = standInAccounts();
let llama: LlamaStandIn;
const cleanups: (() => void)[] = [];

beforeAll(async () => {
  llama = await startLlama();
});
afterAll(async () => {
  await llama?.stop();
});
beforeEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  await llama.script([
    { match: { system: "Write a short title" }, times: "always", text: '{"title": "From the phone"}' },
    { match: { system: "long-term memory" }, times: "always", text: '{"save": false}' },
  ]);
});

let accountCount = 0;

/**
 * A Mac (the controller on a sync engine session) and a phone of one account that trust each other. The
 * phone's `before` requests are written before the controller starts, so its first pass brings them all.
 */
async function macAndPhone<T>(settings: Record<string, unknown> = {}, before?: (phone: PhonePeer, macId: string) => Promise<T>) {
  accountCount += 1;
  const email = `handoff-${accountCount}-${Date.now()}@example.com`;
  const [macSignIn, phoneSignIn] = [await cloud().signIn(email), await cloud().signIn(email)];
  const getToken = () => macSignIn.auth.getToken();
  const device = await TestDevice.start({ address: cloud().url, getToken });
  const phone = await PhonePeer.register(cloud().url, () => phoneSignIn.auth.getToken());
  await device.sync.trust(phone.deviceId, phone.key.publicKey);
  await phone.trust(device.key.deviceId, device.key.publicKey);
  const written = (await before?.(phone, device.key.deviceId)) as T;

  const storage = new MemoryStore();
  storage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: llama.baseUrl, cloudUrl: `${cloud().url}/chat`, ...settings }));
  const heartbeats: boolean[] = [];
  const focus = new Set<() => void>();
  const env: Partial<DriverEnv> = {
    openSession: async () => ({ sync: device.sync, heartbeat: async (accepting) => void heartbeats.push(accepting) }),
    dropSession: () => {},
    watchHead: () => () => {},
    isDesktopShell: () => true,
    onFocus: (listener) => {
      focus.add(listener);
      return () => focus.delete(listener);
    },
    onUnload: () => () => {},
  };
  const warnings: unknown[] = [];
  const vuri = new VuriStore({
    store: storage,
    // Outside the desktop shell the controller takes the running chat server as it is.
    isDesktopShell: () => false,
    account: { enabled: true, signedIn: true, assistantName: null, getToken },
    loadDeviceId: async () => device.key.deviceId,
    timeZone: "UTC",
    warn: (...args) => warnings.push(args),
    sync: env,
  });
  vuri.start();
  cleanups.push(() => device.close());
  /** Asks the sync hook for a pass, as the window's focus does. */
  const pass = () => focus.forEach((f) => f());
  return { vuri, storage, device, phone, heartbeats, pass, warnings, written };
}

type Mac = Awaited<ReturnType<typeof macAndPhone<unknown>>>;

/**
 * Reads the reply on the phone until it has the status, nudging the Mac's sync along unless `nudge` is off
 * (then only the sync hook's own schedule carries the reply).
 */
async function replyOnPhone(mac: Mac, request: WrittenRequest, status: string, seen: string[] = [], nudge = true) {
  let reply: Record<string, unknown> | undefined;
  await vi.waitFor(
    async () => {
      if (nudge) mac.pass();
      reply = await mac.phone.readReply(request);
      if (typeof reply?.text === "string" && reply.text !== seen.at(-1)) seen.push(reply.text);
      expect((reply?.handoff as { status?: string } | undefined)?.status).toBe(status);
    },
    { timeout: 30_000, interval: 150 },
  );
  return reply!;
}

const replyOnMac = (mac: Mac, replyId: string) =>
  mac.vuri
    .getState()
    .threads.flatMap((t) => t.messages)
    .find((m) => m.id === replyId);

describe("answering the phone's requests", () => {
  it("answers this Mac's and untargeted requests oldest first, leaves another device's, and streams the reply back", async () => {
    const words = "Two plus two makes four, and that is all there is to say about it today.";
    await llama.script([
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "Small sums"}' },
      { match: { system: "long-term memory" }, times: "always", text: '{"save": false}' },
      { match: { user: "targeted question" }, text: words, delayMs: 300 },
      { match: { user: "untargeted question" }, text: "Anyone can answer this." },
    ]);
    const mac = await macAndPhone({}, async (phone, macId) => ({
      elsewhere: await phone.writeRequest({ text: "for the iPad", targetDeviceId: "ipad-device-id", requestedAt: 10 }),
      untargeted: await phone.writeRequest({ text: "untargeted question", requestedAt: 30 }),
      targeted: await phone.writeRequest({ text: "targeted question", targetDeviceId: macId, requestedAt: 20 }),
    }));
    const { elsewhere, untargeted, targeted } = mac.written;

    // The Mac's own view of the reply as it grows, and the send refused while it runs.
    const macTexts: string[] = [];
    const unsubscribe = mac.vuri.subscribe(() => {
      const text = replyOnMac(mac, targeted.replyId)?.text;
      if (typeof text === "string" && text !== macTexts.at(-1)) macTexts.push(text);
    });
    await vi.waitFor(() => expect(mac.vuri.getState().handoffRunning).toBe(targeted.replyId), { timeout: 20_000, interval: 50 });
    expect(mac.storage.getItem(`vuri:${HANDOFF_MARK}`)).toBe(JSON.stringify(targeted.replyId));
    const threadsBefore = mac.vuri.getState().threads.length;
    expect(await mac.vuri.send("Something from the Mac")).toBeUndefined();
    expect(mac.vuri.getState().notice).toBe(HANDOFF_BUSY_NOTICE);
    expect(mac.vuri.getState().threads).toHaveLength(threadsBefore);

    const phoneTexts: string[] = [];
    const reply = await replyOnPhone(mac, targeted, "done", phoneTexts, false);
    unsubscribe();
    expect(reply).toMatchObject({ text: words, label: "on-device", handoff: { status: "done", targetDeviceId: mac.device.key.deviceId, requestedAt: 20 } });
    const handoff = reply.handoff as { startedAt: number; finishedAt: number };
    expect(handoff.finishedAt).toBeGreaterThanOrEqual(handoff.startedAt);
    expect(macTexts.length).toBeGreaterThan(3);
    expect(words.startsWith(macTexts[1])).toBe(true);
    // The sync hook's passes every second while the reply was written let the phone see it part-written.
    expect(phoneTexts.some((text) => text !== "" && text !== words && words.startsWith(text))).toBe(true);

    const second = await replyOnPhone(mac, untargeted, "done");
    expect(second).toMatchObject({ text: "Anyone can answer this.", label: "on-device" });
    expect((second.handoff as { startedAt: number }).startedAt).toBeGreaterThanOrEqual(handoff.finishedAt);
    await vi.waitFor(() => expect(mac.vuri.getState().handoffRunning).toBeNull());
    expect(mac.storage.getItem(`vuri:${HANDOFF_MARK}`)).toBe("null");

    expect(await mac.phone.readReply(elsewhere)).toMatchObject({ text: "", handoff: { status: "waiting" } });
    const thread = mac.vuri.getState().threads.find((t) => t.id === targeted.threadId)!;
    expect(thread.title).toBe("Small sums");
    const userTurns = (await llama.chatRequests()).filter((r) => r.stream).map((r) => r.messages.at(-1).content as string);
    expect(userTurns.map((text) => text.replace(/^\[.*?\]\n/, ""))).toEqual(["targeted question", "untargeted question"]);
  });

  it.each([
    ["an error-only model reply fails with its message", { error: "the model ran out of memory" }, "the model ran out of memory"],
    ["a reply without text fails with the no-reply sentence", { chunks: [] }, NO_REPLY],
  ])("%s", async (_name, answer, error) => {
    await llama.script([{ match: { user: "please fail" }, ...answer }]);
    const mac = await macAndPhone();
    const request = await mac.phone.writeRequest({ text: "please fail" });
    const reply = await replyOnPhone(mac, request, "failed");
    expect(reply).toMatchObject({ text: "", handoff: { status: "failed", error, finishedAt: expect.any(Number) } });
    await vi.waitFor(() => expect(mac.vuri.getState().handoffRunning).toBeNull());
  });

  it("takes nothing while answerHandoffs is off, and the heartbeat says so", async () => {
    const mac = await macAndPhone({ answerHandoffs: false });
    const request = await mac.phone.writeRequest({ text: "anyone there?" });
    await vi.waitFor(
      () => {
        mac.pass();
        expect(mac.vuri.getState().threads.map((t) => t.id)).toEqual([request.threadId]);
      },
      { timeout: 15_000, interval: 200 },
    );
    // A few more passes: still nothing taken.
    for (let i = 0; i < 3; i++) {
      mac.pass();
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    expect(mac.vuri.getState().handoffRunning).toBeNull();
    expect(replyOnMac(mac, request.replyId)).toMatchObject({ text: "", handoff: { status: "waiting" } });
    expect(mac.heartbeats).not.toContain(true);
    expect(mac.heartbeats[0]).toBe(false);

    mac.vuri.setSettings((s) => ({ ...s, answerHandoffs: true }));
    await replyOnPhone(mac, request, "done");
    expect(mac.heartbeats.at(-1)).toBe(true);
  });
});

describe("a reload while a reply is being written", () => {
  it("restarts this Mac's request from the start and leaves another Mac's working reply alone", async () => {
    await llama.script([
      { match: { user: "long story", stream: true }, text: "Once upon a time there was a very long story that took ages.", delayMs: 400 },
      { match: { user: "long story", stream: true }, text: "Told again from the start." },
    ]);
    const mac = await macAndPhone();
    const request = await mac.phone.writeRequest({ text: "long story" });
    await vi.waitFor(
      () => {
        mac.pass();
        expect(replyOnMac(mac, request.replyId)?.text).toMatch(/^Once upon/);
      },
      { timeout: 20_000, interval: 100 },
    );

    // The page ends here: what it left in storage is all the next page has, with a reply that another
    // Mac is writing right now synced in meanwhile.
    const stored = JSON.parse(mac.storage.getItem("vuri:threads")!);
    const now = Date.now();
    stored.push({
      id: "thr_other",
      title: "On the other Mac",
      updatedAt: now,
      messages: [
        { id: "msg_q", role: "user", text: "question", createdAt: now },
        { id: "msg_a", role: "assistant", text: "Half an ans", createdAt: now, handoff: { status: "working", requestedAt: now - 5_000, startedAt: now - 1_000 } },
      ],
    });
    const reloaded = new MemoryStore();
    for (const [key, value] of mac.storage.values) reloaded.setItem(key, key === "vuri:threads" ? JSON.stringify(stored) : value);
    expect(reloaded.getItem(`vuri:${HANDOFF_MARK}`)).toBe(JSON.stringify(request.replyId));

    const vuri = new VuriStore({ store: reloaded, isDesktopShell: () => false, loadDeviceId: async () => mac.device.key.deviceId, timeZone: "UTC" });
    const firstReply = vuri.getState().threads.flatMap((t) => t.messages).find((m) => m.id === request.replyId);
    expect(firstReply).toMatchObject({ text: "", handoff: { status: "waiting" } });
    expect(firstReply?.handoff).not.toHaveProperty("startedAt");
    vuri.start();
    const messages = () => vuri.getState().threads.flatMap((t) => t.messages);
    await vi.waitFor(() => expect(messages().find((m) => m.id === request.replyId)?.handoff).toMatchObject({ status: "done" }), { timeout: 20_000, interval: 50 });
    expect(messages().find((m) => m.id === request.replyId)?.text).toBe("Told again from the start.");
    expect(messages().find((m) => m.id === "msg_a")).toEqual(stored.at(-1).messages[1]);
  });
});
