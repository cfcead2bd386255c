// @vitest-environment happy-dom
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { VuriController } from "@/engine/controller/controller";
import type { Quote } from "@/engine/controller/controller-types";
import { TooltipProvider } from "@/ui/kit/tooltip";
import { Composer } from "./composer";

afterEach(cleanup);

function fakeController(streaming: boolean) {
  return {
    streaming,
    imageMode: false,
    isPrivate: false,
    assistantName: null,
    enqueue: vi.fn(),
    stop: vi.fn(),
    setNotice: vi.fn(),
  } as unknown as VuriController & { enqueue: ReturnType<typeof vi.fn>; stop: ReturnType<typeof vi.fn> };
}

function setUp({ streaming = false, draft = "", quote = null }: { streaming?: boolean; draft?: string; quote?: Quote | null } = {}) {
  const vuri = fakeController(streaming);
  const onSend = vi.fn();
  function Host() {
    const [text, setText] = useState(draft);
    return (
      <TooltipProvider>
        <Composer vuri={vuri} connectors={{ ready: false }} onOpenApps={() => {}} draft={text} setDraft={setText} onSend={onSend} compact quote={quote} onClearQuote={() => {}} />
      </TooltipProvider>
    );
  }
  render(<Host />);
  const field = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
  return { vuri, onSend, field };
}

describe("the composer's keys", () => {
  it("takes the focus when first shown", () => {
    const { field } = setUp();
    expect(document.activeElement).toBe(field);
  });

  it("sends the draft as typed on Enter and clears it; Shift+Enter does not send", async () => {
    const { onSend, field } = setUp({ draft: "  hello  " });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith("  hello  ", []));
    expect(field.value).toBe("");
  });

  it("sends nothing for a blank draft, and the send button is disabled", () => {
    const { onSend, field } = setUp({ draft: "   " });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSend).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Submit" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("sends a staged quote with an empty draft", async () => {
    const { onSend, field } = setUp({ quote: { text: "passage" } });
    expect((screen.getByRole("button", { name: "Submit" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith("", []));
  });

  it.each([
    ["Ctrl", { ctrlKey: true }],
    ["Meta", { metaKey: true }],
  ])("queues the draft with %s+Enter while a reply streams, and clears it", (_name, modifier) => {
    const { vuri, onSend, field } = setUp({ streaming: true, draft: "later please" });
    fireEvent.keyDown(field, { key: "Enter", ...modifier });
    expect(vuri.enqueue).toHaveBeenCalledWith("later please");
    expect(field.value).toBe("");
    expect(onSend).not.toHaveBeenCalled();
  });

  it("queues nothing for a blank draft and sends nothing on a plain Enter while streaming", async () => {
    const { vuri, onSend, field } = setUp({ streaming: true, draft: " " });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    fireEvent.change(field, { target: { value: "typed" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(vuri.enqueue).not.toHaveBeenCalled();
    expect(onSend).not.toHaveBeenCalled();
    expect(field.value).toBe("typed");
  });

  it("stops the reply from the button while streaming", () => {
    const { vuri } = setUp({ streaming: true });
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(vuri.stop).toHaveBeenCalledTimes(1);
  });
});
