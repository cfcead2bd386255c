import { describe, expect, it } from "vitest";
import { modifierLabel, withModifierLabel } from "./platform-keys";

describe("the command key's label", () => {
  it.each([
    ["Linux x86_64", "Ctrl", "Ctrl + Enter to queue"],
    ["Win32", "Ctrl", "Ctrl + Enter to queue"],
    ["MacIntel", "⌘", "⌘ + Enter to queue"],
    ["macOS", "⌘", "⌘ + Enter to queue"],
  ])("on %s is %s", (platform, label, hint) => {
    expect(modifierLabel(platform)).toBe(label);
    expect(withModifierLabel("⌘ + Enter to queue", platform)).toBe(hint);
  });
});
