import { describe, expect, it } from "vitest";
import { CloudConsent, cloudAiDisclosure } from "./consent";
import { MemoryStore } from "@/records/storage";

describe("cloud AI consent", () => {
  it("asks once for every caller and stores the time once", async () => {
    const store = new MemoryStore();
    let clock = 1000;
    const consent = new CloudConsent(store, () => clock);
    const pendingChanges: boolean[] = [];
    consent.onPendingChange(() => pendingChanges.push(consent.isPending()));
    const first = consent.require();
    const second = consent.require();
    expect(consent.isPending()).toBe(true);
    expect(pendingChanges).toEqual([true]);
    clock = 2000;
    consent.answer(true);
    await expect(Promise.all([first, second])).resolves.toEqual([true, true]);
    expect(pendingChanges).toEqual([true, false]);
    expect(store.getItem("vuri:cloudAIConsent:v1")).toBe("2000");
    await expect(consent.require()).resolves.toBe(true);
    expect(pendingChanges).toHaveLength(2);
  });

  it("refuses when closed, asks again after a withdrawal, and survives a restart", async () => {
    const store = new MemoryStore();
    const consent = new CloudConsent(store, () => 5);
    const refused = consent.require();
    consent.answer(false);
    await expect(refused).resolves.toBe(false);
    expect(consent.has()).toBe(false);

    consent.grant();
    expect(new CloudConsent(store).has()).toBe(true);
    consent.revoke();
    expect(new CloudConsent(store).has()).toBe(false);
    const again = consent.require();
    expect(consent.isPending()).toBe(true);
    consent.answer(true);
    await expect(again).resolves.toBe(true);
  });

  it.each(['"yesterday"', "{not json", "null"])("a stored %s counts as no consent", (raw) => {
    const store = new MemoryStore();
    store.setItem("vuri:cloudAIConsent:v1", raw);
    expect(new CloudConsent(store).has()).toBe(false);
  });

  it("answering without a question does nothing", () => {
    const consent = new CloudConsent(new MemoryStore());
    consent.answer(true);
    expect(consent.has()).toBe(false);
  });

  it("names the device and the providers", () => {
    const text = cloudAiDisclosure("Mac");
    expect(text).toContain("through Vercel AI Gateway to DeepSeek for chats and tasks, or to Meta for images. Chats on this Mac, private chats");
  });
});
