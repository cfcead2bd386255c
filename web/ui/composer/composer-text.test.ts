import { afterEach, describe, expect, it, vi } from "vitest";
import { onThisComputer } from "@/kit/platform-words";
import { composerHint, composerPlaceholder, type ComposerMode } from "./composer-text";

const base: ComposerMode = { imageMode: false, editing: false, streaming: false, assistantName: null };

afterEach(() => vi.unstubAllGlobals());

describe("the composer's words on Linux", () => {
  it.each<[string, Partial<ComposerMode>, string, string]>([
    ["idle", {}, "Message Morvo AI", "Enter to send · Shift + Enter for a new line"],
    ["idle with a named assistant", { assistantName: "  Juno\n" }, "Message Juno", "Enter to send · Shift + Enter for a new line"],
    ["editing", { editing: true }, "Edit your message…", "Enter to send · Shift + Enter for a new line"],
    ["streaming", { streaming: true }, "Ctrl↵ to queue for later", "Ctrl + Enter to queue for later · Shift + Enter for a new line"],
    ["editing while streaming", { editing: true, streaming: true }, "Edit your message…", "Ctrl + Enter to queue for later · Shift + Enter for a new line"],
    ["image mode", { imageMode: true, streaming: true }, "Describe an image", onThisComputer("Images are made on this Mac with FLUX.2 Klein · about 30 s each")],
  ])("%s", (_name, mode, placeholder, hint) => {
    vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "X11; Linux x86_64" });
    expect(composerPlaceholder({ ...base, ...mode })).toBe(placeholder);
    expect(composerHint({ ...base, ...mode })).toBe(hint);
  });

  it("shows ⌘ on a Mac", () => {
    vi.stubGlobal("navigator", { platform: "MacIntel", userAgent: "Macintosh" });
    expect(composerPlaceholder({ ...base, streaming: true })).toBe("⌘↵ to queue for later");
  });
});
