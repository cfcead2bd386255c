// Voice calls through the controller: where a call runs, what it stores, the reply against the chat server
// stand-in, its approval cards, and what holds back while it runs.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ToolBridge } from "../tools/executors";
import { buildVoiceSystemPrompt } from "../prompts/system-prompt";
import { clockFor } from "../prompts/clock";
import { WEAK_DEVICE_VOICE_NOTICE } from "./voice-call";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import type { DriverEnv } from "@/sync/sync-driver";
import { VoiceSession, type VoiceTurn } from "@/voice/voice-session";
import { VOICE_CHAT_TITLE, VuriStore, type ControllerDeps } from "./controller";
import { MemoryStore } from "@/records/storage";

let llama: LlamaStandIn;
beforeAll(async () => {
  llama = await startLlama();
});
afterAll(async () => {
  await llama?.stop();
});
beforeEach(async () => {
  await llama.script([]);
});

const NOW = Date.UTC(2026, 4, 6, 9, 30);

function controller(options: { deps?: ControllerDeps; settings?: Record<string, unknown>; memoryGB?: number; threads?: unknown[] } = {}) {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: llama.baseUrl, ...options.settings }));
  if (options.memoryGB !== undefined) store.setItem("vuri:memoryGB", JSON.stringify(options.memoryGB));
  if (options.threads) store.setItem("vuri:threads", JSON.stringify(options.threads));
  const vuri = new VuriStore({ isDesktopShell: () => false, timeZone: "UTC", now: () => NOW, ...options.deps, store });
  vuri.start();
  return { vuri, store };
}

const storedThreads = (store: MemoryStore) => JSON.parse(store.getItem("vuri:threads") ?? "[]");
const turn = (role: VoiceTurn["role"], text: string, at = NOW): VoiceTurn => ({ role, text, at });

async function collect(events: AsyncIterable<{ type: string; delta?: string }>): Promise<string> {
  let text = "";
  for await (const event of events) if (event.type === "text-delta") text += event.delta;
  return text;
}

describe("startVoice", () => {
  it("opens a new Voice chat in the new-chat project, first in the list, and two quick presses open one call", async () => {
    const { vuri } = controller({ threads: [{ id: "thr_old", title: "Old", updatedAt: 1, messages: [{ id: "m", role: "user", text: "hi", createdAt: 1 }] }] });
    const projectId = vuri.createProject("Trips");
    vuri.newChat(projectId);
    vuri.startVoice();
    vuri.startVoice();
    const view = vuri.getView();
    expect(view.threads.map((t) => t.title)).toEqual([VOICE_CHAT_TITLE, "Old"]);
    expect(view.threads[0]).toMatchObject({ title: VOICE_CHAT_TITLE, updatedAt: NOW, messages: [], projectId });
    expect(view.activeId).toBe(view.threads[0].id);
    expect(view.voiceThreadId).toBe(view.threads[0].id);
  });

  it("calls in the open chat when it still exists", () => {
    const { vuri } = controller({ threads: [{ id: "thr_a", title: "Plans", updatedAt: 1, messages: [] }] });
    vuri.setActiveId("thr_a");
    vuri.startVoice();
    expect(vuri.getView().voiceThreadId).toBe("thr_a");
    expect(vuri.getView().threads).toHaveLength(1);
  });

  it("refuses a private chat, and a weak device with its notice", () => {
    const privateOne = controller();
    privateOne.vuri.togglePrivate();
    privateOne.vuri.startVoice();
    expect(privateOne.vuri.getView()).toMatchObject({ voiceThreadId: null, threads: [] });

    const weak = controller({ memoryGB: 6 });
    weak.vuri.startVoice();
    expect(weak.vuri.getView()).toMatchObject({ voiceThreadId: null, threads: [], notice: WEAK_DEVICE_VOICE_NOTICE });
  });

  it("refuses while a reply streams", async () => {
    await llama.script([{ text: "A slow answer.", delayMs: 400 }]);
    const { vuri } = controller();
    const sent = vuri.send("hello");
    await vi.waitFor(() => expect(vuri.getView().streaming).toBe(true));
    vuri.startVoice();
    expect(vuri.getView().voiceThreadId).toBeNull();
    await sent;
  });
});

describe("endVoice", () => {
  it("stores the turns as voice messages, renames the chat from six words and remembers the call", () => {
    const { vuri, store } = controller();
    vuri.setNotice("old notice");
    vuri.startVoice();
    const id = vuri.getView().voiceThreadId!;
    vuri.endVoice(
      [turn("user", "What is the weather, like today? In Porto", NOW + 1), turn("assistant", "Sunny and warm.", NOW + 2), turn("user", "", NOW + 3)],
      65_000,
    );
    const view = vuri.getView();
    expect(view.voiceThreadId).toBeNull();
    const thread = view.threads.find((t) => t.id === id)!;
    expect(thread.title).toBe("What is the weather, like today");
    expect(thread.messages).toEqual([
      { id: expect.stringMatching(/^msg_[0-9a-f]{20}$/), role: "user", text: "What is the weather, like today? In Porto", createdAt: NOW + 1, voice: true },
      { id: expect.any(String), role: "assistant", text: "Sunny and warm.", createdAt: NOW + 2, voice: true, label: "on-device" },
      { id: expect.any(String), role: "user", text: "(spoken)", createdAt: NOW + 3, voice: true, voiceCallMs: 65_000 },
    ]);
    expect(view.lastVoiceCall).toEqual({ threadId: id, durationMs: 65_000, messageId: thread.messages[1].id });
    expect(storedThreads(store)[0].messages).toHaveLength(3);

    vuri.dismissVoiceCall();
    expect(vuri.getView().lastVoiceCall).toBeNull();
  });

  it("deletes a new chat the call left empty, keeps one that had messages, and a new call clears the ended bar", () => {
    const { vuri } = controller({ threads: [{ id: "thr_a", title: "Plans", updatedAt: 1, messages: [{ id: "m", role: "user", text: "hi", createdAt: 1 }] }] });
    vuri.startVoice();
    vuri.endVoice([], 0);
    expect(vuri.getView()).toMatchObject({ activeId: null, voiceThreadId: null, lastVoiceCall: null });
    expect(vuri.getView().threads.map((t) => t.id)).toEqual(["thr_a"]);

    vuri.setActiveId("thr_a");
    vuri.startVoice();
    vuri.endVoice([], 0);
    expect(vuri.getView().threads[0]).toMatchObject({ id: "thr_a", title: "Plans", updatedAt: 1, messages: [{ id: "m" }] });

    vuri.startVoice();
    vuri.endVoice([turn("assistant", "Hello there.")], 1_000);
    expect(vuri.getView().threads[0].title).toBe("Plans");
    expect(vuri.getView().lastVoiceCall).not.toBeNull();
    vuri.startVoice();
    expect(vuri.getView().lastVoiceCall).toBeNull();
  });

  it("does nothing without a running call", () => {
    const { vuri } = controller();
    vuri.endVoice([turn("user", "hello")], 5);
    expect(vuri.getView()).toMatchObject({ threads: [], lastVoiceCall: null });
  });
});

describe("replyToVoice against the chat server stand-in", () => {
  it("sends the turns only, the compact voice prompt, and the conversational flag for the large model", async () => {
    await llama.script([{ text: "It is sunny. Take a hat." }]);
    const { vuri } = controller({
      threads: [{ id: "thr_a", title: "Plans", updatedAt: 1, messages: [{ id: "m", role: "user", text: "earlier typed message", createdAt: 1 }] }],
    });
    vuri.setActiveId("thr_a");
    vuri.startVoice();
    const turns = [turn("user", "hello"), turn("assistant", "Hi, what can I do?"), turn("user", "what is the weather like today")];
    const text = await collect(vuri.replyToVoice(turns, new AbortController().signal));
    expect(text).toBe("It is sunny. Take a hat.");

    const [request] = await llama.chatRequests();
    const system = buildVoiceSystemPrompt(
      { compact: false, clock: clockFor(new Date(NOW), "UTC"), assistantName: null, memoryFacts: [], availableTools: [], webSearch: false },
      { compact: true },
    );
    expect(request).toEqual({
      model: "nemotron-3.5-bolt-e4b",
      messages: [
        { role: "system", content: system },
        { role: "user", content: "hello" },
        { role: "assistant", content: "Hi, what can I do?" },
        { role: "user", content: "what is the weather like today" },
      ],
      stream: true,
      chat_template_kwargs: { conversational_mode: true },
    });
  });

  it("sends no template flag for the small model", async () => {
    await llama.script([{ text: "Fine." }]);
    const { vuri } = controller({ memoryGB: 8 });
    vuri.startVoice();
    await collect(vuri.replyToVoice([turn("user", "hi")], new AbortController().signal));
    const [request] = await llama.chatRequests();
    expect(request.model).toBe("gemma-4-e2b");
    expect(request).not.toHaveProperty("chat_template_kwargs");
  });

  it("answers a write tool's card deny when the call hangs up, and the tool never runs", async () => {
    await llama.script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "apple_notes_create", input: { title: "Shop", body: "milk" } }] },
      { match: { lastRole: "tool" }, text: "I could not save it." },
    ]);
    const bridgeCalls: string[] = [];
    const native: ToolBridge = {
      supports: (name) => name === "apple_notes_create",
      call: async (name) => {
        bridgeCalls.push(name);
        return "saved";
      },
    };
    const { vuri } = controller({ deps: { native }, settings: { nativeApps: true, nativeAppsNoticeAccepted: true } });
    vuri.startVoice();
    const spoken: string[] = [];
    let onEvent: ((event: { kind: string; text: string; level: number }) => void) | null = null;
    const session = new VoiceSession(
      { prepare: vuri.prepareVoice, reply: vuri.replyToVoice, onEnded: vuri.endVoice },
      {
        desktop: () => true,
        speech: {
          start: async (_session, _voice, handler) => void (onEvent = handler),
          control: async (_session, action, text) => void spoken.push(`${action} ${text ?? ""}`.trim()),
        },
      },
    );
    await session.start();
    onEvent!({ kind: "listening", text: "", level: 0 });
    onEvent!({ kind: "transcript", text: "note to buy milk", level: 0 });
    await vi.waitFor(() => expect(vuri.getView().pendingApproval).toMatchObject({ toolName: "apple_notes_create", risk: "write" }), { timeout: 10_000 });
    expect(session.getSnapshot().activity).toMatch(/…$/);

    await session.hangup();
    expect(vuri.getView().pendingApproval).toBeNull();
    expect(bridgeCalls).toEqual([]);
    expect(vuri.getView().actions).toEqual([expect.objectContaining({ tool: "apple_notes_create", outcome: "denied", via: "card" })]);
    expect(spoken.at(-1)).toBe("stop");
    // The call is stored with the user's turn only: the model's reply never came.
    expect(vuri.getView().threads[0].messages.map((m) => m.text)).toEqual(["note to buy milk"]);
  });
});

describe("while a call runs", () => {
  it("starts no chat turn or image request, keeps queued turns waiting, and runs them once it ends", async () => {
    await llama.script([{ text: "Queued answer." }]);
    const { vuri } = controller();
    vuri.startVoice();
    const id = vuri.getView().voiceThreadId!;
    expect(await vuri.send("typed during the call")).toBeUndefined();
    await vuri.generateImage("a cat");
    vuri.enqueue("later please");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(vuri.getView().threads[0].messages).toEqual([]);
    expect(vuri.getView().queue.map((q) => q.text)).toEqual(["later please"]);

    vuri.endVoice([turn("user", "hello there")], 1_000);
    await vi.waitFor(() => expect(vuri.getView().threads.find((t) => t.id === id)!.messages.at(-1)?.text).toBe("Queued answer."), {
      timeout: 10_000,
    });
  });

  it("holds a request handed over from the phone until the call ends", async () => {
    await llama.script([
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "From the phone"}' },
      { match: { system: "long-term memory" }, times: "always", text: '{"save": false}' },
      { text: "Answer for the phone." },
    ]);
    const store = new MemoryStore();
    store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: llama.baseUrl }));
    store.setItem(
      "vuri:threads",
      JSON.stringify([
        {
          id: "thr_phone",
          title: "From the phone",
          updatedAt: 1,
          messages: [
            { id: "u1", role: "user", text: "asked on the phone", createdAt: 1 },
            { id: "r1", role: "assistant", text: "", createdAt: 2, handoff: { status: "waiting", kind: "chat", requestedAt: 100 } },
          ],
        },
      ]),
    );
    const vuri = new VuriStore({ store, isDesktopShell: () => false, timeZone: "UTC", loadDeviceId: async () => "mac-id" });
    vuri.startVoice();
    vuri.start();
    await vi.waitFor(() => expect(vuri.getView().deviceId).toBe("mac-id"));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(vuri.getView().handoffRunning).toBeNull();
    expect(await llama.chatRequests()).toEqual([]);

    vuri.endVoice([], 0);
    const reply = () => vuri.getView().threads.find((t) => t.id === "thr_phone")!.messages[1];
    await vi.waitFor(() => expect(reply().text).toBe("Answer for the phone."), { timeout: 10_000 });
  });

  it("pauses sync passes and resumes them when the call ends", async () => {
    let runs = 0;
    const focus = new Set<() => void>();
    const sync: Partial<DriverEnv> = {
      openSession: async () => ({
        sync: {
          run: async () => {
            runs++;
            return null;
          },
        },
        heartbeat: async () => {},
      }),
      dropSession: () => {},
      watchHead: () => () => {},
      onFocus: (listener) => {
        focus.add(listener);
        return () => focus.delete(listener);
      },
      onUnload: () => () => {},
    };
    const { vuri } = controller({
      deps: { isDesktopShell: () => true, account: { enabled: true, signedIn: true, assistantName: null, getToken: async () => "t" }, sync },
      settings: { cloudUrl: "http://127.0.0.1:9/chat" },
    });
    await vi.waitFor(() => expect(runs).toBeGreaterThan(0));
    await vi.waitFor(() => expect(vuri.getView().syncStatus).toBe("synced"));
    vuri.startVoice();
    const before = runs;
    focus.forEach((f) => f());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(runs).toBe(before);

    vuri.endVoice([], 0);
    await vi.waitFor(() => {
      focus.forEach((f) => f());
      expect(runs).toBeGreaterThan(before);
    });
  });
});
