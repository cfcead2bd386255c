import { describe, expect, it } from "vitest";
import { deviceWord, onThisComputer, thisComputer } from "./platform-words";

const MAC = "MacIntel";
const LINUX = "Linux x86_64";

// Words a Linux screen must not show about itself; the phone and the sign-in provider keep their names.
const MAC_WORDS = /\bMac\b|macOS|⌘|Apple (?!speech)/;

describe("the words for this computer", () => {
  it.each([
    ["System follows your Mac's light or dark setting.", "System follows your computer's light or dark setting."],
    ["Checked Apple Calendar", "Checked the calendar"],
    ["Added an Apple Calendar event", "Added a calendar event"],
    ["Operate Mac apps (agent-desktop)", "Operate desktop apps (agent-desktop)"],
    ["Link your iPhone to this Mac.", "Link your iPhone to this computer."],
  ])("%s", (mac, other) => {
    expect(onThisComputer(mac, MAC)).toBe(mac);
    expect(onThisComputer(mac, LINUX)).toBe(other);
    expect(other).not.toMatch(MAC_WORDS);
  });

  it("keeps texts that name nothing of this computer, and the phone", () => {
    for (const text of ["Continue with Apple", "Answer requests from your iPhone", "Searched the web"]) {
      expect(onThisComputer(text, LINUX)).toBe(text);
    }
  });

  it("names the device", () => {
    expect([deviceWord(MAC), deviceWord(LINUX), thisComputer(MAC), thisComputer(LINUX)]).toEqual(["Mac", "computer", "This Mac", "This computer"]);
  });
});
