// Feedback, reports and shared pages from the controller to the cloud stand-in over HTTP, with the
// account's real backend client.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { BackendClient } from "@/sync/backend-client";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import type { Message, Thread } from "@/records/controller-types";
import { VuriStore } from "./controller";
import { MemoryStore } from "@/records/storage";

let cloud: CloudStandIn;
let client: BackendClient;
const EMAIL = "rater@example.com";

beforeAll(async () => {
  cloud = await startCloudStandIn();
  ({ client } = await cloud.signIn(EMAIL));
});

afterAll(async () => {
  await cloud?.stop();
});

interface StoredFeedback {
  scope: string;
  rating: string;
  category?: string;
  comment?: string;
  modelId: string;
  label?: string;
  conversation?: string;
  appVersion: string;
  msgId?: unknown;
}

interface StoredAccount {
  feedback: StoredFeedback[];
  reports: Record<string, unknown>[];
}

const stored = async (): Promise<StoredAccount> => {
  const state = await cloud.read<{ accounts: Record<string, StoredAccount> | StoredAccount[] }>(`/test/state?email=${encodeURIComponent(EMAIL)}`);
  const accounts = Object.values(state.accounts);
  return accounts[0];
};

const message = (id: string, role: Message["role"], text: string, extra: Partial<Message> = {}): Message => ({ id, role, text, createdAt: 1, ...extra });

const THREAD: Thread = {
  id: "t1",
  title: "  A chat\nabout   weather  ",
  updatedAt: 1,
  messages: [
    message("m1", "user", "Will it rain?"),
    message("m2", "assistant", "Probably.", { label: "cloud" }),
    message("m3", "user", "Draw rain"),
    message("m4", "assistant", "", { madeBy: "Zovi Vedoz", imageEngine: "cloud" }),
    message("m5", "user", "And locally?"),
    message("m6", "assistant", "Maybe.", { label: "on-device" }),
  ],
};

function makeStore(options: { threads?: Thread[]; ready?: boolean; active?: string | null } = {}) {
  const store = new MemoryStore();
  store.setItem("vuri:threads", JSON.stringify(options.threads ?? [THREAD]));
  store.setItem("vuri:settings", JSON.stringify({ cloudUrl: `${cloud.url}/chat/` }));
  store.setItem("vuri:memoryGB", "32");
  const calls: string[] = [];
  const link = {
    ready: options.ready ?? true,
    client: async () => {
      calls.push("client");
      return client;
    },
  };
  const vuri = new VuriStore({ store, cloud: link, isDesktopShell: () => false, warn: () => {} });
  if (options.active !== null) vuri.setActiveId(options.active ?? "t1");
  return { vuri, calls };
}

describe("sendFeedback", () => {
  // The stand-in keeps every account's feedback; each case reads what it added.
  let before = 0;
  beforeEach(async () => {
    before = (await stored()).feedback.length;
  });
  const added = async () => (await stored()).feedback.slice(before);

  it.each<[string, string | undefined, string, string | undefined]>([
    ["a cloud reply", "m2", "cloud", "cloud"],
    ["a cloud image", "m4", "Zovi Vedoz", undefined],
    ["a local reply", "m6", "nemotron-3.5-bolt-e4b", "on-device"],
    ["the last reply when no message is named", undefined, "nemotron-3.5-bolt-e4b", "on-device"],
  ])("names the model of %s", async (_name, msgId, modelId, label) => {
    const { vuri } = makeStore();
    expect(await vuri.sendFeedback({ scope: msgId ? "message" : "session", rating: "good", ...(msgId ? { msgId } : {}) })).toBe(true);
    const [sent] = await added();
    expect(sent.modelId).toBe(modelId);
    expect(sent.label).toBe(label);
    expect(sent.appVersion).toBe("0.1.0");
    expect(sent).not.toHaveProperty("msgId");
    expect(sent).not.toHaveProperty("conversation");
  });

  it("trims the comment, leaves a blank one out and sends the conversation only when asked", async () => {
    const { vuri } = makeStore();
    expect(await vuri.sendFeedback({ scope: "message", rating: "bad", msgId: "m2", category: "tool-problem", comment: "  slow \n", includeConversation: true })).toBe(true);
    expect(await vuri.sendFeedback({ scope: "message", rating: "bad", msgId: "m2", comment: "   ", includeConversation: false })).toBe(true);
    const [first, second] = await added();
    expect(first).toMatchObject({ scope: "message", rating: "bad", category: "tool-problem", comment: "slow" });
    // Messages without text (the image reply) are left out.
    expect(JSON.parse(first.conversation!)).toEqual(
      THREAD.messages.filter((m) => m.text !== "").map(({ role, text }) => ({ role, text })),
    );
    expect(second).not.toHaveProperty("comment");
    expect(second).not.toHaveProperty("category");
    expect(second).not.toHaveProperty("conversation");
  });

  it("answers false and calls nothing without a ready client or an open chat", async () => {
    const notReady = makeStore({ ready: false });
    expect(await notReady.vuri.sendFeedback({ scope: "session", rating: "fine" })).toBe(false);
    expect(notReady.calls).toEqual([]);
    expect(notReady.vuri.getView().feedbackCanSend).toBe(false);
    const noChat = makeStore({ active: null });
    expect(await noChat.vuri.sendFeedback({ scope: "session", rating: "fine" })).toBe(false);
    expect(noChat.calls).toEqual([]);
    expect(await added()).toEqual([]);
  });

  it("answers false when the backend refuses, without throwing", async () => {
    const { vuri } = makeStore();
    await cloud.control("/test/fail-next", { path: "feedback:submit", message: "down for maintenance" });
    await expect(vuri.sendFeedback({ scope: "session", rating: "good" })).resolves.toBe(false);
  });
});

describe("ratings", () => {
  it("sets a reply's rating and clears it when given again", () => {
    const { vuri } = makeStore();
    const feedbackOf = () => vuri.getView().active?.messages.find((m) => m.id === "m2")?.feedback;
    vuri.setFeedback("m2", "good");
    expect(feedbackOf()).toBe("good");
    vuri.setFeedback("m2", "bad");
    expect(feedbackOf()).toBe("bad");
    vuri.setFeedback("m2", "bad");
    expect(feedbackOf()).toBeNull();
    vuri.setSessionFeedback("t1", "dismissed");
    expect(vuri.getView().active?.sessionFeedback).toBe("dismissed");
  });

  it("follows the client's readiness", () => {
    const { vuri } = makeStore({ ready: false });
    expect(vuri.getView().feedbackCanSend).toBe(false);
    vuri.setCloudClient({ ready: true, client: async () => client });
    expect(vuri.getView().feedbackCanSend).toBe(true);
  });
});

describe("sendReport", () => {
  it("sends the report with the platform and version, and throws the backend's text", async () => {
    const { vuri } = makeStore();
    await vuri.sendReport({ kind: "bug", message: "It crashed twice.", contactOk: true });
    expect((await stored()).reports.at(-1)).toMatchObject({ kind: "bug", message: "It crashed twice.", contactOk: true, platform: "macos", appVersion: "0.1.0" });
    await cloud.control("/test/fail-next", { path: "feedback:report", message: "Reports are closed today." });
    await expect(vuri.sendReport({ kind: "idea", message: "More colours.", contactOk: false })).rejects.toThrow("Reports are closed today.");
  });
});

describe("shared pages", () => {
  const pageOf = async (link: string) => {
    const response = await fetch(link);
    return { status: response.status, text: await response.text() };
  };

  it("shares a reply with its question, serves the page, lists it and takes it down", async () => {
    const { vuri } = makeStore();
    const link = await vuri.shareAnswer("m2");
    expect(link).toMatch(new RegExp(`^${cloud.url}/s/[^/]+$`));
    const page = await pageOf(link);
    expect(page.status).toBe(200);
    expect(page.text).toContain("<title>Will it rain?</title>");
    expect(page.text).toContain("Probably.");
    const token = decodeURIComponent(link.split("/s/")[1]);
    const listed = await vuri.listShares();
    expect(listed.find((s) => s.token === token)).toMatchObject({ title: "Will it rain?", messageCount: 2 });
    await vuri.revokeShare(token);
    expect((await pageOf(link)).status).toBe(404);
    expect((await vuri.listShares()).some((s) => s.token === token)).toBe(false);
    await expect(vuri.revokeShare(token)).rejects.toThrow("share not found");
  });

  it("shares the first message of a chat alone, titled by its own text", async () => {
    const { vuri } = makeStore();
    const link = await vuri.shareAnswer("m1");
    const listed = await vuri.listShares();
    expect(listed[0]).toMatchObject({ token: decodeURIComponent(link.split("/s/")[1]), title: "Will it rain?", messageCount: 1 });
  });

  it("refuses without an open chat or a known message", async () => {
    await expect(makeStore({ active: null }).vuri.shareAnswer("m2")).rejects.toThrow(/^No chat open\.$/);
    await expect(makeStore().vuri.shareAnswer("nope")).rejects.toThrow(/^Message not found\.$/);
  });

  it.each<[string, string, string]>([
    ["a long title cut at 80", "é".repeat(120), "é".repeat(80)],
    ["white space runs as one space", THREAD.title, "A chat about weather"],
    ["a blank title", "  \n ", "Shared conversation"],
    ["an emoji at the cut", `${"a".repeat(79)}😀 more`, "a".repeat(79)],
  ])("titles a shared chat: %s", async (_name, title, expected) => {
    const { vuri } = makeStore({ threads: [{ ...THREAD, title }] });
    await vuri.shareThread("t1");
    expect((await vuri.listShares())[0].title).toBe(expected);
  });

  it("skips empty replies and refuses an unknown chat", async () => {
    const failed: Thread = { ...THREAD, id: "t2", messages: [message("q1", "user", "One?"), message("a1", "assistant", ""), message("q2", "user", "Two?"), message("a2", "assistant", "  ")] };
    const { vuri } = makeStore({ threads: [THREAD, failed] });
    const link = await vuri.shareThread("t2");
    const page = await pageOf(link);
    expect(page.text.match(/<section/g)).toHaveLength(2);
    expect((await vuri.listShares())[0].messageCount).toBe(2);
    await expect(vuri.shareThread("missing")).rejects.toThrow(/^Chat not found\.$/);
  });

  it("passes a failure of the backend to the caller", async () => {
    const { vuri } = makeStore();
    await cloud.control("/test/fail-next", { path: "shares:create", message: "Sharing is paused." });
    await expect(vuri.shareAnswer("m2")).rejects.toThrow("Sharing is paused.");
    // Without the account's client at all, the client's own sentence reaches the caller.
    const bare = new VuriStore({ store: new MemoryStore(), isDesktopShell: () => false });
    await expect(bare.listShares()).rejects.toThrow(/^Sign in first\.$/);
  });
});
