// @vitest-environment happy-dom
// A long thread's messages: opening draws the last ones, not the whole thread, and a change of one message
// draws that message again, not the others around it. (Which rows follow the scroll needs layout: the
// Chromium page test thread-window.test.ts covers it.)
import { act, render } from "@testing-library/react";
import { useState, useSyncExternalStore } from "react";
import { describe, expect, it, vi } from "vitest";
import { controllerOf, VuriStore } from "@/engine/controller/controller";
import type { Thread } from "@/records/controller-types";
import { MemoryStore } from "@/records/storage";
import { TooltipProvider } from "@/kit/tooltip";
import { actionSlots } from "./action-slots";
import * as body from "./message-body";
import { threadSlots } from "./thread-slots";
import { ThreadView } from "./thread-view";

vi.mock("./message-body", async (original) => {
  const actual = await original<typeof import("./message-body")>();
  return { ...actual, messageBody: vi.fn(actual.messageBody) };
});

const COUNT = 120;

function storeWithThread(): VuriStore {
  const thread: Thread = {
    id: "thr_long",
    title: "Long",
    updatedAt: 1,
    messages: Array.from({ length: COUNT }, (_, i) => ({ id: `m${i}`, role: i % 2 === 0 ? "user" : "assistant", text: `Message ${i}`, createdAt: i })),
  };
  const storage = new MemoryStore();
  storage.setItem("vuri:threads", JSON.stringify([thread]));
  const localServer = {
    isChatServerHealthy: async () => false,
    getLoadedChatModel: async () => null,
    startChatServer: async () => ({ ok: true }),
    isModelPresent: async () => true,
  };
  const store = new VuriStore({ store: storage, isDesktopShell: () => false, localServer });
  store.start();
  store.setActiveId(thread.id);
  return store;
}

function Chat({ store }: { store: VuriStore }) {
  const view = useSyncExternalStore(store.subscribe, store.getView);
  const vuri = controllerOf(store, view);
  const [draft, setDraft] = useState("");
  return (
    <ThreadView vuri={vuri} connectors={{ ready: false }} onOpenApps={() => {}} onOpenArtifacts={() => {}} draft={draft} setDraft={setDraft}
      scheduleFromChat={async () => false} slots={threadSlots(actionSlots(vuri))} />
  );
}

const drawnIds = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>("[data-slot=message]")].map((m) => m.dataset.messageId);
const bodiesDrawn = () => vi.mocked(body.messageBody).mock.calls.map(([message]) => message.id);

describe("a long thread", () => {
  it("opens on its last messages, not the whole thread, and draws again only the message that changed", async () => {
    const store = storeWithThread();
    const { container } = render(
      <TooltipProvider>
        <Chat store={store} />
      </TooltipProvider>,
    );
    const drawn = drawnIds(container);
    expect(drawn.length).toBeGreaterThan(1);
    expect(drawn.length).toBeLessThan(COUNT);
    const first = COUNT - drawn.length;
    expect(drawn).toEqual(Array.from({ length: drawn.length }, (_, i) => `m${first + i}`));

    vi.mocked(body.messageBody).mockClear();
    act(() => store.setFeedback("m117", "good"));
    expect(bodiesDrawn()).toEqual(["m117"]);
  });
});
