import { describe, expect, it } from "vitest";
import { aboutThisComputer, approvalSummaryOnThisComputer, deviceWord, onThisComputer, thisComputer } from "./platform-words";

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
    ["right on your Mac", "right on your computer"],
    ["On this device · Apple speech", "On this device"],
    ["Open the macOS app to use Apple speech.", "Open the desktop app to use speech on this computer."],
    [
      "Only for a new Mac when every earlier device is gone. This Mac takes over the old device's place.",
      "Only for a new computer when every earlier device is gone. This computer takes over the old device's place.",
    ],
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

describe("texts built around this computer", () => {
  it.each([
    ["This Mac is writing the reply…", "This computer is writing the reply…"],
    ["Waiting for this Mac. Open Morvo AI on this Mac to answer this.", "Waiting for this computer. Open Morvo AI on this computer to answer this."],
    ["Helper (runs on this Mac or your phone)", "Helper (runs on this computer or your phone)"],
  ])("%s", (mac, other) => {
    expect(aboutThisComputer(mac, MAC)).toBe(mac);
    expect(aboutThisComputer(mac, LINUX)).toBe(other);
  });

  it.each([
    ["Send an email from Apple Mail to ann@example.com: “Hi”", "Send an email to ann@example.com: “Hi”"],
    ["Add “Dentist” to Apple Calendar, Tue 3 June, 10:00–11:00", "Add “Dentist” to your calendar, Tue 3 June, 10:00–11:00"],
    ["Add “Dentist” to Apple Calendar", "Add “Dentist” to your calendar"],
    ["Create the Apple Note “Shop”", "Create the note “Shop”"],
    // A title that names the apps keeps its words; only the summary's own words change.
    ["Add “to Apple Calendar” to Apple Calendar", "Add “to Apple Calendar” to your calendar"],
    ["Run web_search", "Run web_search"],
  ])("the approval %s", (mac, other) => {
    expect(approvalSummaryOnThisComputer(mac, MAC)).toBe(mac);
    expect(approvalSummaryOnThisComputer(mac, LINUX)).toBe(other);
  });
});
