// A local turn's request leaving beside the server check: read only when the check agrees, sent again to a
// server started since, dropped when the turn ends; and in the controller, against the chat server stand-in,
// a second turn's request reaching the server while the check is still out.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "@/records/storage";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { VuriStore } from "./controller";
import { earlyRequest, type CheckOutcome } from "./early-request";

describe("a request sent before the check", () => {
  /** A fetch that records each call's signal and answers it with its number. */
  function countingFetch() {
    const signals: AbortSignal[] = [];
    const fetch = vi.fn(async (_input: RequestInfo | URL, init?: RequestInit) => {
      signals.push(init!.signal!);
      return new Response(String(signals.length));
    });
    return { fetch: fetch as unknown as typeof globalThis.fetch, signals, calls: fetch };
  }

  it.each<{ outcome: CheckOutcome; body: string | null; sent: number; firstAborted: boolean }>([
    { outcome: "as-is", body: "1", sent: 1, firstAborted: false },
    { outcome: "restarted", body: "2", sent: 2, firstAborted: true },
    { outcome: "cancelled", body: null, sent: 1, firstAborted: true },
  ])("with the check finding the server $outcome", async ({ outcome, body, sent, firstAborted }) => {
    const base = countingFetch();
    const early = earlyRequest(() => base.fetch);
    const reply = early.fetch("http://127.0.0.1:1/v1/chat/completions", { method: "POST", body: "{}", signal: new AbortController().signal });
    // The request is out before the check has said anything.
    expect(base.calls).toHaveBeenCalledTimes(1);
    early.settle(outcome);
    if (body === null) await expect(reply).rejects.toMatchObject({ name: "AbortError" });
    else expect(await (await reply).text()).toBe(body);
    expect(base.calls).toHaveBeenCalledTimes(sent);
    expect(base.signals[0].aborted).toBe(firstAborted);
  });

  it("passes later requests straight through, and a stopped turn aborts the early one", async () => {
    const base = countingFetch();
    const early = earlyRequest(() => base.fetch);
    const turn = new AbortController();
    const first = early.fetch("http://x/1", { signal: turn.signal });
    turn.abort();
    expect(base.signals[0].aborted).toBe(true);
    early.settle("cancelled");
    await expect(first).rejects.toMatchObject({ name: "AbortError" });
    expect(await (await early.fetch("http://x/2", {})).text()).toBe("2");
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

  async function store(healthy: () => Promise<boolean>) {
    const local = {
      isChatServerHealthy: vi.fn(healthy),
      getLoadedChatModel: vi.fn(async () => "nemotron-3.5-bolt-e4b"),
      startChatServer: vi.fn(async () => ({ ok: true })),
      isModelPresent: vi.fn(async () => true),
    };
    const settings = { localBaseUrl: llama.baseUrl, modelName: "nemotron-3.5-bolt-e4b", memoryEnabled: false };
    const memory = new MemoryStore();
    memory.setItem("vuri:settings", JSON.stringify(settings));
    const vuri = new VuriStore({ store: memory, isDesktopShell: () => false, systemMemoryGB: async () => 32, localServer: local, warn: () => {} });
    vuri.start();
    await vi.waitFor(() => expect(vuri.getView().server).toBe("up"));
    return { vuri, local };
  }

  it("sends the reply's request while the check is still out, and shows the reply once it agrees", async () => {
    await llama.script([{ match: { system: "short title" }, text: "{}", times: "always" }, { match: "", text: "Hello there.", times: "always" }]);
    let requestSeenFirst = false;
    let hold = false;
    const { vuri } = await store(async () => {
      if (!hold) return true;
      // The second turn's check answers only once the chat request has reached the server (or after 15 s, on a
      // machine loaded enough to need it; without the early request it would never arrive first).
      const until = Date.now() + 15_000;
      while (Date.now() < until) {
        if ((await llama.chatRequests()).some((body) => JSON.stringify(body).includes("second"))) {
          requestSeenFirst = true;
          break;
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return true;
    });
    await vuri.send("first");
    hold = true;
    await vuri.send("second");
    expect(requestSeenFirst).toBe(true);
    expect(vuri.getView().active!.messages.map((m) => m.text)).toEqual(["first", "Hello there.", "second", "Hello there."]);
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
