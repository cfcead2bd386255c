// The made-up turn that warms the reply path after launch: it runs the real path for a model with its own tool
// calls and for one routed by the app, reads the canned reply in several tasks, and reaches neither the network
// nor the store.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "@/records/storage";
import { resolveLocalChatModel } from "@/records/controller-types";
import { catalogEntry } from "@/models/catalog";
import { VuriStore } from "./controller";
import { warmTurnPath } from "./turn-warm-up";

afterEach(() => vi.restoreAllMocks());

describe("warming the reply path", () => {
  it.each(["nemotron-3.5-bolt-e4b", "gemma-4-e2b"])("reads the canned reply through the path %s takes, without the network", async (modelName) => {
    const network = vi.spyOn(globalThis, "fetch");
    const state = new VuriStore({ store: new MemoryStore() }).getState();
    const chosen = { ...state, settings: { ...state.settings, modelName }, device: { ...state.device, memoryGB: 32 } };
    expect(resolveLocalChatModel(32, modelName)).toBe(modelName);
    expect(catalogEntry(modelName)?.capabilities.tools).toBe(modelName === "gemma-4-e2b" ? "router-pass" : "native");
    // The page's other tasks come between the parts of the work: the answer and each piece of it.
    let tasks = 0;
    const counting = setInterval(() => tasks++, 0);
    try {
      expect(await warmTurnPath(chosen)).toBe("Warm up.");
    } finally {
      clearInterval(counting);
    }
    expect(tasks).toBeGreaterThanOrEqual(4);
    expect(network).not.toHaveBeenCalled();
  });

  it("leaves the store as it was", async () => {
    const network = vi.spyOn(globalThis, "fetch");
    const store = new VuriStore({ store: new MemoryStore() });
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getState();
    await store.warmTurn();
    await store.warmTurn();
    expect(store.getState()).toBe(before);
    expect(listener).not.toHaveBeenCalled();
    expect(network).not.toHaveBeenCalled();
  });
});
