// @vitest-environment happy-dom
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { VuriController } from "@/engine/controller/controller";
import type { Quote } from "@/records/controller-types";
import { TooltipProvider } from "@/kit/tooltip";
import { defaultSettings } from "@/records/controller-types";
import { Composer } from "./composer";
import { defaultComposerSlots, type ComposerSlots } from "./composer-slots";
import { START_VOICE_LABEL, voiceSlots } from "./voice-button";

afterEach(cleanup);

function fakeController(streaming: boolean, overrides: Partial<VuriController> = {}) {
  return {
    streaming,
    imageMode: false,
    isPrivate: false,
    assistantName: null,
    settings: defaultSettings("http://127.0.0.1:9/chat"),
    route: "local",
    chatUsesCloud: false,
    enqueue: vi.fn(),
    stop: vi.fn(),
    setNotice: vi.fn(),
    generateImage: vi.fn(async () => {}),
    setImageMode: vi.fn(),
    togglePrivate: vi.fn(),
    setSettings: vi.fn(),
    setThreadCloud: vi.fn(async () => {}),
    ...overrides,
  } as unknown as VuriController & Record<"enqueue" | "stop" | "setNotice" | "generateImage", ReturnType<typeof vi.fn>>;
}

interface SetUp {
  streaming?: boolean;
  draft?: string;
  quote?: Quote | null;
  overrides?: Partial<VuriController>;
  readFiles?: ComposerSlots["readFiles"];
  voice?: boolean;
}

function setUp({ streaming = false, draft = "", quote = null, overrides = {}, readFiles, voice = false }: SetUp = {}) {
  const vuri = fakeController(streaming, overrides);
  const onSend = vi.fn();
  const slots = { ...defaultComposerSlots, ...(readFiles ? { readFiles } : {}), ...(voice ? voiceSlots() : {}) };
  function Host() {
    const [text, setText] = useState(draft);
    return (
      <TooltipProvider>
        <Composer vuri={vuri} connectors={{ ready: false }} onOpenApps={() => {}} draft={text} setDraft={setText} onSend={onSend} compact quote={quote} onClearQuote={() => {}} slots={slots} />
      </TooltipProvider>
    );
  }
  render(<Host />);
  const field = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
  return { vuri, onSend, field };
}

const fileOf = (name: string, type = "text/plain", size = 4) => new File([new Uint8Array(size)], name, { type });

function pick(files: File[], label = "Upload files") {
  const input = screen.getByLabelText(label) as HTMLInputElement;
  Object.defineProperty(input, "files", { value: files, configurable: true });
  fireEvent.change(input);
}

const chipNames = () => screen.queryAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"));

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

describe("walking placeholders with Tab", () => {
  const draft = "Write to [NAME] about [TOPIC]";
  const selected = (field: HTMLTextAreaElement) => field.value.slice(field.selectionStart, field.selectionEnd);

  it("selects the next placeholder, wraps, and goes back with Shift", () => {
    const { field } = setUp({ draft });
    field.setSelectionRange(0, 0);
    const steps: [boolean, string][] = [[false, "[NAME]"], [false, "[TOPIC]"], [false, "[NAME]"], [true, "[TOPIC]"], [true, "[NAME]"]];
    for (const [shiftKey, expected] of steps) {
      expect(fireEvent.keyDown(field, { key: "Tab", shiftKey })).toBe(false);
      expect(selected(field)).toBe(expected);
    }
  });

  it.each([
    ["a draft without placeholders", "See [the docs](https://x)", {}],
    ["Ctrl+Tab", draft, { ctrlKey: true }],
    ["Alt+Tab", draft, { altKey: true }],
  ])("leaves Tab alone in %s", (_name, text, modifier) => {
    const { field } = setUp({ draft: text });
    expect(fireEvent.keyDown(field, { key: "Tab", ...modifier })).toBe(true);
  });
});

describe("files across submits", () => {
  it("keeps the picked files when Enter sends nothing while a reply streams", async () => {
    const readFiles = vi.fn(async () => ({ attachments: [], skipped: [] }));
    const { field, onSend } = setUp({ streaming: true, draft: "next", readFiles });
    pick([fileOf("notes.txt")]);
    fireEvent.keyDown(field, { key: "Enter" });
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(onSend).not.toHaveBeenCalled();
    expect(readFiles).not.toHaveBeenCalled();
    expect(chipNames()).toEqual(["Remove notes.txt"]);
  });

  it("keeps the files on Ctrl+Enter while streaming and queues only the text", () => {
    const { field, vuri } = setUp({ streaming: true, draft: "later" });
    pick([fileOf("a.txt")]);
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(vuri.enqueue).toHaveBeenCalledWith("later");
    expect(chipNames()).toEqual(["Remove a.txt"]);
  });

  it("keeps the files in image mode, where the draft becomes an image request", async () => {
    const { field, vuri } = setUp({ draft: "a red fox", overrides: { imageMode: true } });
    pick([fileOf("a.txt")]);
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(vuri.generateImage).toHaveBeenCalledWith("a red fox"));
    expect(chipNames()).toEqual(["Remove Create image", "Remove a.txt"]);
  });

  it("clears the files it sent and names the unreadable ones", async () => {
    const readFiles = vi.fn(async () => ({
      attachments: [{ id: "att_1", kind: "text" as const, name: "a.txt", mediaType: "text/plain", bytes: 4, text: "x" }],
      skipped: ["b.bin", "c.bin"],
    }));
    const { field, onSend, vuri } = setUp({ draft: "look", readFiles });
    pick([fileOf("a.txt"), fileOf("b.bin", "application/octet-stream"), fileOf("c.bin", "application/octet-stream")]);
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(onSend).toHaveBeenCalledOnce());
    expect(onSend.mock.calls[0][1].map((a: { name: string }) => a.name)).toEqual(["a.txt"]);
    expect(vuri.setNotice).toHaveBeenCalledWith(
      "Couldn't read b.bin, c.bin. Try a text file, Office document, photo, or an unlocked PDF with selectable text.",
    );
    await waitFor(() => expect(chipNames()).toEqual([]));
  });

  it("clears unreadable files even when nothing is left to send", async () => {
    const readFiles = vi.fn(async () => ({ attachments: [], skipped: ["x.bin"] }));
    const { field, onSend } = setUp({ readFiles });
    pick([fileOf("x.bin", "application/octet-stream")]);
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(readFiles).toHaveBeenCalledOnce());
    await waitFor(() => expect(chipNames()).toEqual([]));
    expect(onSend).not.toHaveBeenCalled();
  });

  it.each([
    ["one too large among others: added without a notice", [fileOf("ok.txt", "text/plain", 10_485_760), fileOf("big.txt", "text/plain", 10_485_761)], ["Remove ok.txt"], false],
    ["all too large: the notice", [fileOf("big.txt", "text/plain", 10_485_761)], [], true],
  ])("%s", (_name, files, chips, notice) => {
    const { vuri } = setUp();
    pick(files);
    expect(chipNames()).toEqual(chips);
    if (notice) expect(vuri.setNotice).toHaveBeenCalledWith("Files must be under 10 MB.");
    else expect(vuri.setNotice).not.toHaveBeenCalled();
  });
});

describe("chips", () => {
  it("shows the chat's modes with their remove buttons", () => {
    const settings = { ...defaultSettings("http://127.0.0.1:9/chat"), webSearch: true, webSearchNoticeAccepted: true };
    const { vuri } = setUp({ overrides: { isPrivate: false, settings, chatUsesCloud: true } });
    expect(chipNames()).toEqual(["Remove Web search", "Remove Cloud"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove Cloud" }));
    expect(vuri.setThreadCloud).toHaveBeenCalledWith("local");
  });

  it("cannot remove the cloud when the device always uses it, and shows private mode", () => {
    setUp({ overrides: { isPrivate: true, chatUsesCloud: true, route: "cloud" } });
    expect(chipNames()).toEqual(["Remove Private"]);
    expect(screen.getByText("Cloud")).toBeTruthy();
  });

  it("shows photos as thumbnails named for removal", () => {
    setUp();
    pick([fileOf("cat.png", "image/png"), fileOf("report.pdf", "application/pdf")]);
    expect(chipNames()).toEqual(["Remove cat.png", "Remove report.pdf"]);
    expect(screen.getByRole("img", { name: "cat.png" })).toBeTruthy();
  });
});

describe("attaching a folder", () => {
  const folderFile = (path: string, text = "x", type = "text/plain") => ({
    name: path.split("/").at(-1)!,
    type,
    size: text.length,
    webkitRelativePath: path,
    text: async () => text,
  });

  it("adds one chip for the folder, names the skipped files, and sends it ahead of the picked files", async () => {
    const readFiles = vi.fn(async () => ({
      attachments: [{ id: "att_p", kind: "text" as const, name: "p.txt", mediaType: "text/plain", bytes: 1, text: "p" }],
      skipped: [],
    }));
    const { vuri, field, onSend } = setUp({ draft: "review", readFiles });
    pick([folderFile("src/a.ts"), folderFile("src/logo.png", "png", "image/png")] as unknown as File[], "Upload folder");
    await waitFor(() => expect(chipNames()).toEqual(["Remove src/ (1 file)"]));
    expect(vuri.setNotice).toHaveBeenCalledWith("Added src/ (1 file). 1 other file was skipped (binaries, dependencies, or over the size limit).");
    pick([fileOf("p.txt")]);
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(onSend).toHaveBeenCalledOnce());
    expect(onSend.mock.calls[0][1].map((a: { name: string }) => a.name)).toEqual(["src/ (1 file)", "p.txt"]);
    await waitFor(() => expect(chipNames()).toEqual([]));
  });

  it("counts the skipped files in the plural and says when nothing is readable", async () => {
    const { vuri } = setUp();
    const sixty = Array.from({ length: 60 }, (_, i) => folderFile(`f/n${String(i).padStart(2, "0")}.txt`));
    pick(sixty as unknown as File[], "Upload folder");
    await waitFor(() => expect(vuri.setNotice).toHaveBeenCalledWith("Added f/ (50 files). 10 other files were skipped (binaries, dependencies, or over the size limit)."));
    pick([folderFile("g/.env")] as unknown as File[], "Upload folder");
    await waitFor(() => expect(vuri.setNotice).toHaveBeenCalledWith("That folder has no readable text files."));
    expect(chipNames()).toEqual(["Remove f/ (50 files)"]);
  });
});

describe("the composer's voice button", () => {
  it("stands alone on an empty draft and starts a call", () => {
    const startVoice = vi.fn();
    setUp({ voice: true, overrides: { startVoice } });
    expect(screen.queryByRole("button", { name: "Submit" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: START_VOICE_LABEL }));
    expect(startVoice).toHaveBeenCalledTimes(1);
  });

  it("sits beside the send button once there is something to send", () => {
    setUp({ voice: true, draft: "hello" });
    expect(screen.getByRole("button", { name: START_VOICE_LABEL })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Submit" })).toBeTruthy();
  });
});
