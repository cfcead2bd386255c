// The words for this computer. The texts are written for a Mac; elsewhere the few that describe the computer
// itself (its name, its system, its own apps) read as they would on this one. Texts about the phone, the
// model-facing texts, tool names and stored values are never looked up here.

import { isMacPlatform } from "./platform-keys";

/** The Mac text on the left, how it reads on any other computer on the right. */
const OTHER_COMPUTER_WORDS: Readonly<Record<string, string>> = {
  // Activity labels of the Mac's own apps take the generic forms of the connected apps.
  "Checked Apple Calendar": "Checked the calendar",
  "Checking Apple Calendar": "Checking the calendar",
  "Added an Apple Calendar event": "Added a calendar event",
  "Adding an Apple Calendar event": "Adding a calendar event",
  "Searched Apple Mail": "Searched your mail",
  "Searching Apple Mail": "Searching your mail",
  "Searched Apple Notes": "Searched your notes",
  "Searching Apple Notes": "Searching your notes",
  "Created an Apple Note": "Created a note",
  "Creating an Apple Note": "Creating a note",
};

/** "Mac" on a Mac, "computer" elsewhere: the device word of sentences about this machine. */
export function deviceWord(platform?: string): string {
  return isMacPlatform(platform) ? "Mac" : "computer";
}

/** A Mac text as it reads on this computer: unchanged on a Mac and for texts that name nothing of it. */
export function onThisComputer(text: string, platform?: string): string {
  if (isMacPlatform(platform)) return text;
  return OTHER_COMPUTER_WORDS[text] ?? text;
}
