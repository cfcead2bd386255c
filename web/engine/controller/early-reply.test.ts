// A local turn's reply read beside the server check: its text shown as it streams while the check is out, the
// rest held for the check, and an early reply the check does not agree with abandoned (cleared, and asked anew
// of a server started again); in the controller, against the chat server stand-in.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { liveReplies } from "./live-reply";
import { MemoryStore } from "@/records/storage";
import type { AgentEvent } from "@/records/agent-types";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { VuriStore } from "./controller";
import { earlyReply, readReply, type CheckOutcome } from "./early-reply";

describe("reading a reply beside the check", () => {
  const events: AgentEvent[] = [
    { type: "text-delta", delta: "Hel" },
    { type: "text-delta", delta: "lo" },
    { type: "error", message: "boom" },
  ];
  async function* stream(fail?: Error) {
    yield* events;
    if (fail) throw fail;
  }

  it.each<{ outcome: CheckOutcome; result: string; passed: number }>([
    { outcome: "as-is", result: "read", passed: 3 },
    { outcome: "restarted", result: "abandoned", passed: 2 },
    { outcome: "cancelled", result: "abandoned", passed: 2 },
  ])("passes text on at once and the rest only when the check finds the server $outcome", async ({ outcome, result, passed }) => {
    const seen: AgentEvent[] = [];
    const errors: unknown[] = [];
    let settle!: (outcome: CheckOutcome) => void;
    const checked = new Promise<CheckOutcome>((resolve) => (settle = resolve));
    const reading = readReply(stream(new Error("cut")), (event) => seen.push(event), (error) => errors.push(error), checked);
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    // The error waits for the check.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(seen).toHaveLength(2);
    settle(outcome);
    expect(await reading).toBe(result);
    expect(seen).toHaveLength(passed);
    expect(errors).toHaveLength(outcome === "as-is" ? 1 : 0);
  });

  it("aborts the early reply's own signal with the turn and when the check disagrees, not when it agrees", async () => {
    for (const [outcome, aborted] of [["as-is", false], ["restarted", true], ["cancelled", true]] as const) {
      const early = earlyReply(new AbortController().signal);
      early.settle(outcome);
      await early.checked;
      await Promise.resolve();
      expect(early.signal.aborted, outcome).toBe(aborted);
    }
    const turn = new AbortController();
    const early = earlyReply(turn.signal);
    turn.abort();
    expect(early.signal.aborted).toBe(true);
  });
});

describe("a local turn after a check found the server ready", () => {
  let llama: LlamaStandIn;
  beforeAll(async () => {
    llama = await startLlama();
  });
  afterAll(async () => {
    await llama?.stop();
  });

  /** The controller over the stand-in, with the server probes given; `shell` makes it start servers itself. */
  async function store(healthy: () => Promise<boolean>, loadedModel = async () => "nemotron-3.5-bolt-e4b", shell = false) {
    const local = {
      isChatServerHealthy: vi.fn(healthy),
      getLoadedChatModel: vi.fn(loadedModel),
      startChatServer: vi.fn(async () => ({ ok: true })),
      isModelPresent: vi.fn(async () => true),
    };
    const settings = { localBaseUrl: llama.baseUrl, modelName: "nemotron-3.5-bolt-e4b", memoryEnabled: false };
    const memory = new MemoryStore();
    memory.setItem("vuri:settings", JSON.stringify(settings));
    const vuri = new VuriStore({ store: memory, isDesktopShell: () => shell, systemMemoryGB: async () => 32, localServer: local, warn: () => {} });
    vuri.start();
    await vi.waitFor(() => expect(vuri.getView().server).toBe("up"));
    return { vuri, local };
  }

  /** Waits (15 s at most, for a loaded machine) until `seen` holds; whether it did. */
  async function until(seen: () => boolean | Promise<boolean>): Promise<boolean> {
    const end = Date.now() + 15_000;
    while (Date.now() < end) {
      if (await seen()) return true;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return false;
  }
  // What the page shows of the last message: while it streams, its text of the last frame.
  const lastText = (vuri: VuriStore) => {
    const last = vuri.getView().active?.messages.at(-1);
    return (last && liveReplies.text(last.id)) ?? last?.text ?? "";
  };

  it("shows the reply's text while the check is still out", async () => {
    await llama.script([{ match: { system: "short title" }, text: "{}", times: "always" }, { match: "", text: "Hello there.", times: "always" }]);
    let shownBeforeCheck = false;
    let hold = false;
    let vuri!: VuriStore;
    // The second turn's health probe answers only once the reply's text is on the controller's state; without
    // reading beside the check it never would be.
    ({ vuri } = await store(async () => {
      if (hold) shownBeforeCheck = await until(() => lastText(vuri).startsWith("Hello"));
      return true;
    }));
    await vuri.send("first");
    hold = true;
    await vuri.send("second");
    expect(shownBeforeCheck).toBe(true);
    expect(vuri.getView().active!.messages.map((m) => m.text)).toEqual(["first", "Hello there.", "second", "Hello there."]);
  });

  it("drops the text shown early and asks again when the check finds the server started for another model", async () => {
    await llama.script([
      { match: { system: "short title" }, text: "{}", times: "always" },
      { match: "first", text: "Hello there.", times: "always" },
      { match: "second", text: "From the stale server, and long enough to be still streaming.", delayMs: 30 },
      { match: "second", text: "From the server started again." },
    ]);
    let hold = false;
    let staleShown = false;
    let vuri!: VuriStore;
    const texts: string[] = [];
    // The second turn's check finds the server running another model, after the stale reply's first words are
    // on screen; it starts the wanted one.
    const made = await store(
      async () => true,
      async () => {
        if (!hold) return "nemotron-3.5-bolt-e4b";
        staleShown = await until(() => lastText(vuri).startsWith("From the stale"));
        hold = false;
        return "another-model";
      },
      true,
    );
    vuri = made.vuri;
    await vuri.send("first");
    // What the reply showed: the streaming message's own frames, and the store's changes.
    let watched: string | undefined;
    const unwatch: (() => void)[] = [];
    vuri.subscribe(() => {
      texts.push(lastText(vuri));
      const id = vuri.getView().active?.messages.at(-1)?.id;
      if (id === undefined || id === watched) return;
      watched = id;
      unwatch.push(liveReplies.subscribe(id, () => texts.push(lastText(vuri))));
    });
    hold = true;
    await vuri.send("second");
    unwatch.forEach((stop) => stop());
    expect(staleShown).toBe(true);
    expect(made.local.startChatServer).toHaveBeenCalledTimes(1);
    expect(vuri.getView().active!.messages.map((m) => m.text)).toEqual(["first", "Hello there.", "second", "From the server started again."]);
    // The stale text went before the new reply's first words came.
    const cleared = texts.lastIndexOf("");
    expect(cleared).toBeGreaterThan(texts.findIndex((t) => t.startsWith("From the stale")));
    expect(texts.slice(cleared).every((t) => !t.startsWith("From the stale"))).toBe(true);
    expect((await llama.chatRequests()).filter((body) => JSON.stringify(body).includes("second"))).toHaveLength(2);
  });

  it("shows the check's sentence, not the early request's failure, when the server has gone", async () => {
    await llama.script([{ match: "", text: "Hello there.", times: "always" }]);
    let up = true;
    const { vuri } = await store(async () => up);
    await vuri.send("first");
    up = false;
    await vuri.send("second");
    const view = vuri.getView();
    expect(view.streaming).toBe(false);
    expect(view.active!.messages.at(-1)!.text).toBe("llama-server isn't running. Start it yourself, or open the Morvo AI app.");
    expect(view.notice).toBeNull();
  });
});
