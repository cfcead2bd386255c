// @vitest-environment happy-dom
// A long thread's messages: opening draws the last ones, not the whole thread, and a change of one message
// draws that message again, not the others around it. (Which rows follow the scroll needs layout: the
// Chromium page test thread-window.test.ts covers it.)
import { act, render, within } from "@testing-library/react";
import { Profiler, useState, useSyncExternalStore } from "react";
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

const chat = (id: string, count: number): Thread => ({
  id,
  title: id,
  updatedAt: 1,
  messages: Array.from({ length: count }, (_, i) => ({ id: `${id}-m${i}`, role: i % 2 === 0 ? "user" : "assistant", text: `Message ${i}`, createdAt: i })),
});

function storeWithThread(threads: Thread[] = [chat("thr_long", COUNT)]): VuriStore {
  const thread = threads[0];
  const storage = new MemoryStore();
  storage.setItem("vuri:threads", JSON.stringify(threads));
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
    expect(drawn).toEqual(Array.from({ length: drawn.length }, (_, i) => `thr_long-m${first + i}`));

    vi.mocked(body.messageBody).mockClear();
    act(() => store.setFeedback("thr_long-m117", "good"));
    expect(bodiesDrawn()).toEqual(["thr_long-m117"]);
  });
});

describe("switching chats", () => {
  it("draws the other chat in one commit, without the edit begun in the first", async () => {
    const store = storeWithThread([chat("thr_a", 6), chat("thr_b", 6)]);
    let commits = 0;
    const { container } = render(
      <Profiler id="chat" onRender={() => commits++}>
        <TooltipProvider>
          <Chat store={store} />
        </TooltipProvider>
      </Profiler>,
    );
    // An edit in progress in the first chat: the composer says so.
    await act(async () => within(container).getAllByRole("button", { name: "Edit this message" }).at(-1)!.click());
    const placeholder = () => container.querySelector("textarea")?.placeholder;
    expect(placeholder()).toBe("Edit your message…");

    commits = 0;
    act(() => store.setActiveId("thr_b"));
    expect(drawnIds(container).at(-1)).toBe("thr_b-m5");
    expect(placeholder()).toBe("Message Morvo AI");
    expect(commits).toBe(1);
    // Starting the edit gave the message box a claim on the focus for a moment (1.5 s of checks); that moment
    // is run out while the document still exists, so no timer of this file outlives it.
    await act(() => new Promise((resolve) => setTimeout(resolve, 2000)));
  });
});
