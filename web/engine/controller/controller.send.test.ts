// Chat turns end to end: the controller against the chat server stand-in and the cloud stand-in, with a
// small tool of the test's own behind the real approval gate.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { onThisComputer } from "@/kit/platform-words";
import { runGated } from "../tools/approvals";
import type { ToolSetFactory } from "../tools/executors";
import { CloudConsent } from "./consent";
import {
  CLOUD_CONSENT_NOTICE,
  CLOUD_NOT_CONFIGURED_NOTICE,
  PHOTOS_STAY_NOTICE,
  SIGN_IN_FOR_CLOUD_NOTICE,
  STORAGE_FULL_NOTICE,
  VuriStore,
  type AccountLink,
  type ControllerDeps,
} from "./controller";
import { MEMORY_INSTRUCTIONS } from "../prompts/memory-facts";
import { parseQuestions } from "../tools/questions-and-plan";
import { WRITE_INTERVAL_MS } from "./collections-slice";
import { NO_ANSWER_TEXT } from "./reply-events";
import { liveReplies } from "./live-reply";
import { STORE_TEXT_INTERVAL_MS } from "./turn-slice";
import { MemoryStore } from "@/records/storage";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { postJson, startCloud, type StandIn } from "../testing/stand-in";
import { TITLE_INSTRUCTIONS } from "../prompts/titles";
import { ASK_USER_TOOL, findToolSpec } from "../tools/tool-catalog";

let llama: LlamaStandIn;
let cloud: StandIn & { token: string };

beforeAll(async () => {
  [llama, cloud] = await Promise.all([startLlama(), startCloud()]);
});
afterAll(async () => {
  await Promise.all([llama?.stop(), cloud?.stop()]);
});
beforeEach(async () => {
  await llama.script([]);
  await postJson(`${cloud.origin}/test/model/reset`, {});
});

const TITLE_MATCH = { system: "Write a short title" };
const MEMORY_MATCH = { system: "long-term memory" };

/** A note-taking tool behind the approval gate, as the executors will build device tools. */
function noteTools() {
  const notes: Record<string, unknown>[] = [];
  const factory: ToolSetFactory = (request) => [
    {
      spec: findToolSpec("apple_notes_create")!,
      execute: (input) =>
        runGated(request.approval, "apple_notes_create", input, async () => {
          notes.push(input);
          return { text: "Note saved.", failed: false };
        }),
    },
    { spec: findToolSpec("web_search")!, execute: async () => "Porto is sunny." },
  ];
  return { factory, notes };
}

const signedIn = (): AccountLink => ({ enabled: true, signedIn: true, assistantName: null, getToken: async () => cloud.token });

function controller(deps: ControllerDeps = {}, settings: Record<string, unknown> = {}) {
  const store = deps.store instanceof MemoryStore ? deps.store : new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: llama.baseUrl, cloudUrl: `${cloud.origin}/chat`, ...settings }));
  const warnings: unknown[][] = [];
  const vuri = new VuriStore({
    isDesktopShell: () => false,
    account: signedIn(),
    consent: new CloudConsent(new MemoryStore()),
    warn: (...args) => warnings.push(args),
    timeZone: "UTC",
    ...deps,
    store,
  });
  vuri.start();
  return { vuri, store, warnings };
}

const idle = (vuri: VuriStore) => expect.poll(() => vuri.getView().streaming, { timeout: 10_000 }).toBe(false);

describe("a local turn", () => {
  it("runs a tool after allow-once, streams the reply, then names the chat and keeps a fact", async () => {
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "“Porto shopping.”"}' },
      { match: MEMORY_MATCH, text: '{"save": true, "fact": "Lives in Porto"}' },
      { match: { tool: "apple_notes_create", lastRole: "user" }, toolCalls: [{ name: "apple_notes_create", input: { title: "Shop", body: "milk" } }] },
      { match: { lastRole: "tool" }, text: "I saved the note for you." },
    ]);
    const { factory, notes } = noteTools();
    const { vuri, store, warnings } = controller({ tools: factory });
    const seenCards: string[] = [];
    const unsubscribe = vuri.subscribe(() => {
      const card = vuri.getView().pendingApproval;
      if (card && !seenCards.includes(card.summary)) {
        seenCards.push(card.summary);
        queueMicrotask(() => vuri.answerApproval("allow-once"));
      }
    });
    const outcome = await vuri.send("I live in Porto now. Note to buy milk");
    unsubscribe();

    expect(outcome?.text).toBe("I saved the note for you.");
    expect(notes).toEqual([{ title: "Shop", body: "milk" }]);
    expect(seenCards).toHaveLength(1);
    const view = vuri.getView();
    const thread = view.active!;
    expect(thread.title).toBe("Porto shopping");
    expect(thread.id).toMatch(/^thr_[0-9a-f]{20}$/);
    const [user, reply] = thread.messages;
    expect(user).toMatchObject({ role: "user", text: "I live in Porto now. Note to buy milk" });
    expect(reply).toMatchObject({ role: "assistant", label: "on-device", text: "I saved the note for you." });
    expect(reply.tools).toEqual([
      { name: "apple_notes_create", input: { title: "Shop", body: "milk" }, startedAt: expect.any(Number), output: "Note saved.", endedAt: expect.any(Number), textAt: 0 },
    ]);
    expect(view.actions).toEqual([expect.objectContaining({ tool: "apple_notes_create", outcome: "done", via: "card" })]);
    expect(view.memory).toEqual([
      { id: expect.stringMatching(/^mem_[0-9a-f]{16}$/), text: "Lives in Porto", enabled: true, source: { threadId: thread.id, messageId: user.id } },
    ]);
    expect(view.notice).toBe("Saved to memory: “Lives in Porto”");
    expect(JSON.parse(store.getItem("vuri:threads")!)[0].title).toBe("Porto shopping");
    expect(warnings).toEqual([]);

    const requests = await llama.chatRequests();
    const title = requests.find((r) => r.messages[0]?.content === TITLE_INSTRUCTIONS);
    expect(title).toMatchObject({
      model: "nemotron-3.5-bolt-e4b",
      temperature: 0,
      max_tokens: 32,
      messages: [
        { role: "system", content: TITLE_INSTRUCTIONS },
        { role: "user", content: "User: I live in Porto now. Note to buy milk\n\nAssistant: I saved the note for you." },
      ],
    });
    expect(title.stream).toBeFalsy();
    const memory = requests.find((r) => r.messages[0]?.content === MEMORY_INSTRUCTIONS);
    expect(memory).toMatchObject({ temperature: 0, max_tokens: 160 });
    expect(memory.messages[1].content).toMatch(
      /^Date: .+\n\nExisting facts: \[\]\n\nUser message:\nI live in Porto now\. Note to buy milk\n\nAssistant reply:\nI saved the note for you\.$/,
    );
    // The turn itself: stamped user message, the tool offered, the system prompt's tool line.
    const turn = requests[0];
    expect(turn.messages.at(-1)?.role).toBe("user");
    expect(requests[0].messages[1].content).toMatch(/^\[.+, \d\d:\d\d\]\nI live in Porto now/);
    expect(turn.tools.map((t: { function: { name: string } }) => t.function.name)).toEqual(["apple_notes_create", "web_search"]);
  });

  it("asks nothing about memory after a web search, and keeps a title the user gave while it streamed", async () => {
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "Weather"}', delayMs: 100 },
      { match: MEMORY_MATCH, text: '{"save": true, "fact": "Lives in Porto"}' },
      { match: { lastRole: "user", tool: "web_search" }, toolCalls: [{ name: "web_search", input: { objective: "Porto weather" } }] },
      { match: { lastRole: "tool" }, text: "Sunny in Porto." },
    ]);
    const { factory } = noteTools();
    const { vuri } = controller({ tools: factory });
    const sent = vuri.send("I live in Porto: weather?");
    await expect.poll(() => vuri.getView().active?.messages[1]?.text ?? "").toBe("Sunny in Porto.");
    vuri.renameThread(vuri.getView().activeId!, "Mine");
    await sent;
    expect(vuri.getView().active?.title).toBe("Mine");
    expect(vuri.getView().memory).toEqual([]);
    const requests = await llama.chatRequests();
    expect(requests.some((r) => r.messages[0]?.content === MEMORY_INSTRUCTIONS)).toBe(false);
  });

  it("gives no title pass to a chat that already had messages, and retries the last reply as a new exchange", async () => {
    await llama.script([
      { match: "first", text: "First answer." },
      { match: TITLE_MATCH, text: '{"title": "First"}' },
      { match: MEMORY_MATCH, text: '{"save": false}', times: "always" },
      { match: "second", text: "Second answer." },
      { match: "second", text: "Second answer, again." },
    ]);
    const { vuri } = controller();
    await vuri.send("first");
    await vuri.send("second");
    const before = vuri.getView().active!;
    await vuri.retry();
    const after = vuri.getView().active!;
    expect(after.messages.map((m) => m.text)).toEqual(["first", "First answer.", "second", "Second answer, again."]);
    expect(after.messages[2].id).not.toBe(before.messages[2].id);
    const titles = (await llama.chatRequests()).filter((r) => r.messages[0]?.content === TITLE_INSTRUCTIONS);
    expect(titles).toHaveLength(1);
    expect(after.title).toBe("First");
  });

  it("stops mid-reply: the partial text stays, no error, and the title pass still runs", async () => {
    const words = Array.from({ length: 40 }, (_, i) => `word${i}`).join(" ");
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "Words"}' },
      { match: MEMORY_MATCH, text: '{"save": false}' },
      { match: "count", text: words, delayMs: 40 },
    ]);
    const { vuri } = controller();
    const sent = vuri.send("count for me");
    const replyId = () => vuri.getView().active?.messages[1]?.id ?? "";
    await expect.poll(() => liveReplies.text(replyId())?.length ?? 0).toBeGreaterThan(10);
    vuri.stop();
    const outcome = await sent;
    const reply = vuri.getView().active!.messages[1];
    expect(reply.text.length).toBeGreaterThan(0);
    expect(reply.text.length).toBeLessThan(words.length);
    expect(outcome?.text).toBe(reply.text);
    expect(vuri.getView()).toMatchObject({ streaming: false, notice: null });
    expect(vuri.getView().active!.title).toBe("Words");
  });

  it("drains the queue of the open chat one message per turn, oldest first", async () => {
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "Queue"}' },
      { match: MEMORY_MATCH, text: '{"save": false}', times: "always" },
      { match: "one", text: "Reply one.", delayMs: 150 },
      { match: "two", text: "Reply two." },
      { match: "three", text: "Reply three." },
    ]);
    const { vuri } = controller();
    const first = vuri.send("one");
    await expect.poll(() => vuri.getView().streaming).toBe(true);
    vuri.enqueue("two");
    vuri.enqueue("three");
    // Sent while streaming: ignored, the composer queues instead.
    expect(await vuri.send("ignored")).toBeUndefined();
    await first;
    await expect.poll(() => vuri.getView().active?.messages.map((m) => m.text), { timeout: 10_000 }).toEqual([
      "one", "Reply one.", "two", "Reply two.", "three", "Reply three.",
    ]);
    expect(vuri.getView().queue).toEqual([]);
  });

  it("reports a full store while the reply is written", async () => {
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "Long"}' },
      { match: MEMORY_MATCH, text: '{"save": false}' },
      { match: "long", text: "x".repeat(6_000), chunk: 500 },
    ]);
    const store = new MemoryStore(5_000);
    const { vuri } = controller({ store });
    await vuri.send("long answer please");
    expect(vuri.getView().notice).toBe(onThisComputer(STORAGE_FULL_NOTICE));
    expect(vuri.getView().active!.messages[1].text).toHaveLength(6_000);
    // What was stored last is whole JSON, never a cut-off value.
    expect(() => JSON.parse(store.getItem("vuri:threads")!)).not.toThrow();
  });

  it("hands a streaming reply's shown text to the store before a closing page's last write", async () => {
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "Count"}' },
      { match: MEMORY_MATCH, text: '{"save": false}' },
      { match: "close mid-count", text: Array.from({ length: 300 }, (_, i) => `${i} `).join(""), chunk: 3, delayMs: 10 },
    ]);
    const pageEvents = new Map<string, () => void>();
    vi.stubGlobal("addEventListener", (name: string, handler: () => void) => pageEvents.set(name, handler));
    try {
      const frames: (() => void)[] = [];
      const store = new MemoryStore();
      const { vuri } = controller({ store, nextFrame: (show) => frames.push(show) });
      const sending = vuri.send("close mid-count");
      // Frames show the text well past what the store took with the first text, within the store's interval.
      let shown = "";
      while (shown.split(" ").length < 40) {
        await new Promise((resolve) => setTimeout(resolve, 5));
        frames.splice(0).forEach((show) => show());
        const id = vuri.getView().active?.messages[1]?.id;
        shown = (id && liveReplies.text(id)) || "";
      }
      const storedReply = () => JSON.parse(store.getItem("vuri:threads") ?? "[]")[0]?.messages[1]?.text ?? "";
      expect(storedReply().length).toBeLessThan(shown.length);
      pageEvents.get("pagehide")!();
      expect(storedReply().startsWith(shown)).toBe(true);
      vuri.stop();
      await sending;
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows each frame's text to the streaming message alone, and gives the store (the whole page) the text once a second and whole at the end", async () => {
    await llama.script([
      { match: TITLE_MATCH, text: '{"title": "Count"}' },
      { match: MEMORY_MATCH, text: '{"save": false}' },
      { match: "count", text: Array.from({ length: 300 }, (_, i) => `${i} `).join(""), chunk: 3, delayMs: 10 },
    ]);
    const frames: (() => void)[] = [];
    const store = new MemoryStore();
    // When the threads were written while the reply streamed.
    const streamingWrites: number[] = [];
    let streaming = () => false;
    const setItem = store.setItem.bind(store);
    store.setItem = (key, value) => {
      if (key === "vuri:threads" && streaming()) streamingWrites.push(performance.now());
      setItem(key, value);
    };
    const { vuri } = controller({ store, nextFrame: (show) => frames.push(show) });
    streaming = () => vuri.getState().streaming;
    // What the store gave the page while the reply streamed, with when; and what the streaming message saw.
    const stored: { text: string; at: number }[] = [];
    vuri.subscribe(() => {
      const text = vuri.getView().active?.messages[1]?.text;
      if (text && vuri.getView().streaming && text !== stored.at(-1)?.text) stored.push({ text, at: performance.now() });
    });
    const shown: string[] = [];
    let firstShownAt = 0;
    let listening: (() => void) | undefined;
    const sending = vuri.send("count to 300");
    let framesRun = 0;
    // Every frame shows what arrived since the last one; the pieces in between change nothing.
    while (vuri.getView().streaming || frames.length > 0) {
      const id = vuri.getView().active?.messages[1]?.id;
      if (id && !listening)
        listening = liveReplies.subscribe(id, () => {
          if (shown.length === 0) firstShownAt = performance.now();
          shown.push(liveReplies.text(id) ?? "");
        });
      await new Promise((resolve) => setTimeout(resolve, 5));
      framesRun += frames.length;
      frames.splice(0).forEach((show) => show());
    }
    await sending;
    listening?.();
    const whole = Array.from({ length: 300 }, (_, i) => `${i} `).join("");
    const reply = vuri.getView().active!.messages[1];
    expect(reply.text).toBe(whole);
    // The message reads the store again once the reply has ended.
    expect(liveReplies.text(reply.id)).toBeUndefined();
    expect(shown.at(-2)).toBe(whole);
    expect(shown.length).toBeGreaterThan(10);
    expect(shown.length).toBeLessThanOrEqual(framesRun + 1);
    for (const [i, text] of shown.slice(0, -1).entries()) if (i > 0) expect(text.startsWith(shown[i - 1])).toBe(true);
    // The first text is the streaming message's alone (the page draws nothing else for it); the store takes
    // the text a second later, then at most once a second, and whole at the end: far fewer changes of the
    // page than frames.
    expect(stored.length).toBeGreaterThan(1);
    expect(stored.at(-1)!.text).toBe(whole);
    expect(stored.length).toBeLessThan(shown.length / 3);
    const during = stored.slice(0, -1);
    expect(during[0].at - firstShownAt).toBeGreaterThan(STORE_TEXT_INTERVAL_MS - 20);
    for (const [i, { at }] of during.entries()) if (i > 0) expect(at - during[i - 1].at).toBeGreaterThan(STORE_TEXT_INTERVAL_MS - 20);
    expect(JSON.parse(store.getItem("vuri:threads")!)[0].messages[1].text).toBe(whole);
    // While it streams, the threads are written at most every few hundred milliseconds.
    for (const [i, at] of streamingWrites.entries()) if (i > 0) expect(at - streamingWrites[i - 1]).toBeGreaterThan(WRITE_INTERVAL_MS - 20);
  });

  it.each([
    ["stopped before it answered", { match: "slow", delayMs: 60_000, text: "Too late." }, true, { stopped: true }, null],
    ["failed before it answered", { match: "break", status: 400, error: "the model fell over" }, false, { failed: expect.stringContaining("the model fell over") }, expect.stringContaining("the model fell over")],
    ["ended without a word", { match: "nothing", text: "" }, false, { failed: NO_ANSWER_TEXT }, null],
  ])("keeps how an empty reply ended when it %s, so it never reads as thinking", async (_name, reply, stop, ending, notice) => {
    await llama.script([reply]);
    const { vuri } = controller();
    const sent = vuri.send(`${reply.match} please`);
    if (stop) {
      await expect.poll(() => vuri.getView().streaming).toBe(true);
      vuri.stop();
    }
    await sent;
    await idle(vuri);
    const stored = vuri.getView().active!.messages[1];
    expect(stored).toMatchObject({ role: "assistant", text: "", ...ending });
    expect(Object.keys(stored).filter((key) => key === "stopped" || key === "failed")).toHaveLength(1);
    expect(vuri.getView().notice).toEqual(notice);
  });

  it("turns an unreachable server into the sentence of the reply without a title pass", async () => {
    const { vuri } = controller({}, { localBaseUrl: "http://127.0.0.1:9/v1" });
    const outcome = await vuri.send("hello?");
    expect(outcome).toBeUndefined();
    expect(vuri.getView().active!.messages[1].text).toBe("llama-server isn't running. Start it yourself, or open the Morvo AI app.");
    expect(vuri.getView()).toMatchObject({ streaming: false, notice: null });
    expect(vuri.getView().active!.title).toBe("New chat");
  });
});

describe("a cloud turn", () => {
  it("asks for consent once, then streams from the cloud without housekeeping", async () => {
    await postJson(`${cloud.origin}/test/model`, { replies: [{ match: "Lisbon", text: "Lisbon is lovely." }] });
    const consent = new CloudConsent(new MemoryStore());
    const { vuri } = controller({ consent });
    const choosing = vuri.setThreadCloud("cloud");
    expect(consent.isPending()).toBe(true);
    consent.answer(true);
    await choosing;
    expect(vuri.getView().chatUsesCloud).toBe(true);
    const outcome = await vuri.send("Tell me about Lisbon");
    expect(outcome?.text).toBe("Lisbon is lovely.");
    const thread = vuri.getView().active!;
    expect(thread).toMatchObject({ cloud: "cloud", title: "New chat" });
    expect(thread.messages[1]).toMatchObject({ label: "cloud", text: "Lisbon is lovely." });
    expect(await llama.chatRequests()).toEqual([]);
  });

  it("sends the skipped-questions answer as the next turn after a stop", async () => {
    const questions = [
      { question: "Which city?", options: [{ label: "Porto" }, { label: "Lisbon" }] },
      { question: "When?", options: [{ label: "Spring" }, { label: "Summer" }] },
    ];
    await postJson(`${cloud.origin}/test/model`, {
      replies: [
        { match: "trip", text: "A few questions first.", toolCalls: [{ name: "ask_user", input: { questions } }] },
        { match: "I'll skip", text: "Going with Porto in spring." },
      ],
    });
    const consent = new CloudConsent(new MemoryStore());
    consent.grant();
    const { vuri } = controller({ consent });
    await vuri.setThreadCloud("cloud");
    await vuri.send("Plan a trip");
    await expect.poll(() => vuri.getView().pendingQuestion?.questions.length).toBe(2);
    expect(vuri.getView().active!.messages[1].askedQuestions).toBe(2);
    vuri.stop();
    await expect.poll(() => vuri.getView().active?.messages.length, { timeout: 10_000 }).toBe(4);
    await idle(vuri);
    expect(vuri.getView().active!.messages.slice(2).map((m) => m.text)).toEqual([
      "I'll skip those questions. Go with your best judgment and tell me what you assumed.",
      "Going with Porto in spring.",
    ]);
  });
});

describe("refusals", () => {
  const photo = [{ id: "att_1", kind: "image" as const, name: "p.png", mediaType: "image/png", bytes: 3, blobId: "blob_1" }];

  it.each([
    ["a photo on the cloud", {}, {}, { attachments: photo, engine: "cloud" as const }, PHOTOS_STAY_NOTICE],
    ["no cloud address", {}, { cloudUrl: "" }, { engine: "cloud" as const }, CLOUD_NOT_CONFIGURED_NOTICE],
    ["signed out", { account: { ...signedIn(), signedIn: false } }, {}, { engine: "cloud" as const }, SIGN_IN_FOR_CLOUD_NOTICE],
    ["consent refused", { consent: { require: async () => false } }, {}, { engine: "cloud" as const }, CLOUD_CONSENT_NOTICE],
  ])("%s: the sentence, nothing stored, the open chat restored", async (_name, deps, settings, options, notice) => {
    const { vuri, store } = controller(deps as ControllerDeps);
    if ("cloudUrl" in settings) vuri.setSettings((s) => ({ ...s, ...settings }));
    const storedBefore = store.getItem("vuri:threads");
    expect(await vuri.send("Look at this", options)).toBeUndefined();
    const view = vuri.getView();
    expect(view.notice).toBe(notice);
    expect(view).toMatchObject({ activeId: null, active: null, threads: [], streaming: false });
    expect(store.getItem("vuri:threads")).toBe(storedBefore);
  });

  it("a refused new cloud chat keeps its cloud choice and the open chat", async () => {
    const { vuri } = controller({ consent: { require: async () => true } });
    await llama.script([{ match: "hello", text: "Hi!" }, { match: TITLE_MATCH, text: "{}" }, { match: MEMORY_MATCH, text: "{}" }]);
    await vuri.send("hello");
    const open = vuri.getView().activeId;
    vuri.newChat();
    await vuri.setThreadCloud("cloud");
    vuri.setSettings((s) => ({ ...s, cloudUrl: "" }));
    expect(await vuri.send("again")).toBeUndefined();
    expect(vuri.getView()).toMatchObject({ notice: CLOUD_NOT_CONFIGURED_NOTICE, activeId: null, newChatCloud: true });
    expect(vuri.getView().threads.map((t) => t.id)).toEqual([open]);
  });

  it("blank text does nothing; attachments alone are sent as “(see attached)”", async () => {
    const { vuri } = controller();
    expect(await vuri.send("   ")).toBeUndefined();
    expect(vuri.getView().threads).toEqual([]);
    await llama.script([{ match: "(see attached)", text: "Got it." }, { match: TITLE_MATCH, text: "{}" }, { match: MEMORY_MATCH, text: "{}" }]);
    const file = { id: "att_2", kind: "text" as const, name: "a.txt", mediaType: "text/plain", bytes: 5, text: "hello" };
    await vuri.send("  ", { attachments: [file] });
    expect(vuri.getView().active!.messages.map((m) => m.text)).toEqual(["(see attached)", "Got it."]);
  });
});

describe("what a reply's events leave in it", () => {
  it("fills two steps of one tool in call order and keeps at most two widgets", async () => {
    const widget = (title: string) => ({ title, html: `<p>${title}</p>` });
    await llama.script([
      { match: TITLE_MATCH, text: "{}" },
      { match: MEMORY_MATCH, text: "{}" },
      {
        match: { lastRole: "user" },
        text: "Let me build it.",
        toolCalls: [
          { name: "web_search", input: { objective: "slow" } },
          { name: "web_search", input: { objective: "fast" } },
          { name: "show_widget", input: widget("A") },
          { name: "show_widget", input: widget("B") },
          { name: "show_widget", input: widget("C") },
          { name: "show_widget", input: { title: "no html" } },
        ],
      },
      { match: { lastRole: "tool" }, text: "Here you go." },
    ]);
    const offered: boolean[] = [];
    const factory: ToolSetFactory = (request) => {
      offered.push(request.widgetsOn);
      return [
        {
          spec: findToolSpec("web_search")!,
          execute: async (input) => {
            await new Promise((resolve) => setTimeout(resolve, input.objective === "slow" ? 80 : 0));
            return `results for ${String(input.objective)}`;
          },
        },
        {
          spec: { name: "show_widget", description: "Show a widget.", source: "system", risk: "read", parameters: { type: "object", properties: {} } },
          execute: async (input) => JSON.stringify({ shown: input.title !== "A" && input.title !== "C" }),
        },
      ];
    };
    const { vuri } = controller({ tools: factory, asksForInteractiveAnswer: () => true });
    await vuri.send("Make me a dashboard");
    expect(offered).toEqual([true]);
    const reply = vuri.getView().active!.messages[1];
    expect(reply.tools?.map((step) => [step.input, step.output])).toEqual([
      [{ objective: "slow" }, "results for fast"],
      [{ objective: "fast" }, "results for slow"],
    ]);
    // A was added then refused; C came third and was never added, so its refusal removes nothing.
    // Shown after the first round's text, which is where the reply draws it.
    expect(reply.widgets).toEqual([{ ...widget("B"), textAt: "Let me build it.".length }]);
    expect(reply.text).toBe("Let me build it.Here you go.");
  });
});

describe("a private chat", () => {
  it("uses no memory, no token and no tools, gets no housekeeping and is never stored", async () => {
    await llama.script([{ match: "secret", text: "Noted privately." }]);
    let tokens = 0;
    const toolRequests: unknown[] = [];
    const { vuri, store } = controller({
      account: { ...signedIn(), getToken: async () => (tokens++, cloud.token) },
      tools: (request) => (toolRequests.push(request.settings), []),
    });
    vuri.setMemory([{ id: "mem_1", text: "Lives in Porto", enabled: true }]);
    vuri.togglePrivate();
    const outcome = await vuri.send("my secret plan");
    expect(outcome?.text).toBe("Noted privately.");
    const view = vuri.getView();
    expect(view.active).toMatchObject({ title: "Private chat", messages: [{ text: "my secret plan" }, { text: "Noted privately." }] });
    expect(view.threads).toEqual([]);
    expect(JSON.parse(store.getItem("vuri:threads")!)).toEqual([]);
    expect(view.memory).toHaveLength(1);
    expect(tokens).toBe(0);
    expect(toolRequests).toEqual([expect.objectContaining({ cloudUrl: "", webSearch: false, memoryEnabled: false })]);
    const requests = await llama.chatRequests();
    expect(requests).toHaveLength(1);
    expect(JSON.stringify(requests[0].messages)).not.toContain("Porto");
  });
});

describe("a question asked by the local model", () => {
  const asked = [{ question: "Which city?", options: [{ label: "Porto" }, { label: "Lisbon" }] }];
  const askingTools: ToolSetFactory = (request) =>
    request.questionsOn && request.questions
      ? [{ spec: ASK_USER_TOOL, execute: async (input) => JSON.stringify(await request.questions!.ask(parseQuestions(input))) }]
      : [];

  it.each([
    ["private mode is switched on", (vuri: VuriStore) => vuri.togglePrivate()],
    ["the turn moves to the cloud", (vuri: VuriStore) => void vuri.runOnCloud()],
  ])("goes away with its turn when %s, so the turn ends and nothing waits on it", { timeout: 30_000 }, async (_name, interrupt) => {
    await llama.script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "ask_user", input: { questions: asked } }] },
      { match: { lastRole: "tool" }, text: "Porto it is." },
    ]);
    const { vuri } = controller({ tools: askingTools, consent: { require: async () => false } });
    const sent = vuri.send("Plan a trip");
    await expect.poll(() => vuri.getView().pendingQuestion?.questions.length, { timeout: 10_000 }).toBe(1);
    interrupt(vuri);
    await sent;
    await idle(vuri);
    expect(vuri.getState().question).toBeNull();
  });

  it("shows two questions of one step one after the other, and the turn goes on once both are answered", { timeout: 30_000 }, async () => {
    const second = [{ question: "When?", options: [{ label: "Spring" }, { label: "Summer" }] }];
    await llama.script([
      { match: TITLE_MATCH, text: "{}" },
      { match: MEMORY_MATCH, text: "{}" },
      { match: { lastRole: "user" }, toolCalls: [{ name: "ask_user", input: { questions: asked } }, { name: "ask_user", input: { questions: second } }] },
      { match: { lastRole: "tool" }, text: "Porto in spring." },
    ]);
    const { vuri } = controller({ tools: askingTools });
    const sent = vuri.send("Plan a trip");
    const shown: string[] = [];
    for (const answer of ["Porto", "Spring"]) {
      await expect.poll(() => vuri.getView().pendingQuestion?.questions[0].question, { timeout: 10_000 }).toBeDefined();
      shown.push(vuri.getView().pendingQuestion!.questions[0].question);
      vuri.answerQuestion([{ selected: [answer] }]);
    }
    expect((await sent)?.text).toBe("Porto in spring.");
    expect(shown).toEqual(["Which city?", "When?"]);
    const results = (await llama.chatRequests()).find((r) => r.messages.at(-1)?.role === "tool")!.messages.filter((m: { role: string }) => m.role === "tool");
    expect(results.map((m: { content: unknown }) => JSON.stringify(m.content))).toEqual([
      expect.stringContaining("Porto"),
      expect.stringContaining("Spring"),
    ]);
  });
});

describe("the dispatcher", () => {
  it("holds the open chat's queue while a question waits in another chat", async () => {
    await llama.script([{ match: { system: "Write a short title" }, text: "{}", times: "always" }, { match: MEMORY_MATCH, text: "{}", times: "always" }]);
    const consent = new CloudConsent(new MemoryStore());
    consent.grant();
    await postJson(`${cloud.origin}/test/model`, {
      replies: [{ match: "plan", toolCalls: [{ name: "ask_user", input: { questions: [{ question: "Which?", options: ["A", "B"] }] } }] }],
    });
    const { vuri } = controller({ consent });
    await vuri.setThreadCloud("cloud");
    await vuri.send("plan something");
    const asking = vuri.getView().activeId!;
    expect(vuri.getState().question?.threadId).toBe(asking);

    // Open a local chat and queue behind the question.
    vuri.newChat();
    await vuri.send("hello there");
    const local = vuri.getView().activeId!;
    expect(local).not.toBe(asking);
    expect(vuri.getView().pendingQuestion).toBeNull();
    vuri.enqueue("queued");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(vuri.getView().queue.map((q) => q.text)).toEqual(["queued"]);

    vuri.setActiveId(asking);
    vuri.answerQuestion([{ selected: ["A"] }]);
    await expect.poll(() => vuri.getView().threads.find((t) => t.id === asking)?.messages.at(-2)?.text).toBe("Which?\n→ A");
    await idle(vuri);
    vuri.setActiveId(local);
    await expect.poll(() => vuri.getView().active?.messages.map((m) => m.text).slice(-2)[0]).toBe("queued");
  });
});
