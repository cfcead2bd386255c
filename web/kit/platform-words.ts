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
  // Settings, the composer and the voice screen.
  "Morvo AI for Mac.": "Morvo AI for Linux.",
  "System follows your Mac's light or dark setting.": "System follows your computer's light or dark setting.",
  "Link your phone or another Mac. Only devices you confirm can read your chats.":
    "Link your phone or another computer. Only devices you confirm can read your chats.",
  "Your iPhone can hand chats and images to this Mac while Morvo AI is open here. They stay end to end encrypted.":
    "Your iPhone can hand chats and images to this computer while Morvo AI is open here. They stay end to end encrypted.",
  "Browser and Mac apps": "Browser and desktop apps",
  "Let the assistant open web pages and operate other apps on this Mac. It always asks before it clicks, types or presses a key.":
    "Let the assistant open web pages and operate other apps on this computer. It always asks before it clicks, types or presses a key.",
  "Operate Mac apps (agent-desktop)": "Operate desktop apps (agent-desktop)",
  "Let the assistant operate other Mac apps?": "Let the assistant operate other desktop apps?",
  "Images are made on this Mac with FLUX.2 Klein · about 30 s each": "Images are made on this computer with FLUX.2 Klein · about 30 s each",
  "Link your iPhone to this Mac.": "Link your iPhone to this computer.",
  "Get better, smarter responses on your iPhone. This Mac does the heavy lifting.":
    "Get better, smarter responses on your iPhone. This computer does the heavy lifting.",
  "right on your Mac": "right on your computer",
  "Open the macOS app to use Apple speech.": "Open the desktop app to use speech on this computer.",
  "Your last change couldn't be saved: this Mac's storage for Morvo AI is full. Delete old chats or files to make room.":
    "Your last change couldn't be saved: this computer's storage for Morvo AI is full. Delete old chats or files to make room.",
  "This picture couldn't be saved on this Mac. It will be gone when the app closes.":
    "This picture couldn't be saved on this computer. It will be gone when the app closes.",
  "A task result was added to its chat, but this Mac couldn't note that it did. If the app closes now, the result may show twice.":
    "A task result was added to its chat, but this computer couldn't note that it did. If the app closes now, the result may show twice.",
  "Projects on the Mac take text files: text, markdown, CSV, JSON and code. Add PDFs and photos from the iPhone.":
    "Projects on this computer take text files: text, markdown, CSV, JSON and code. Add PDFs and photos from the iPhone.",
  "Only for a new Mac when every earlier device is gone. This Mac takes over the old device's place.":
    "Only for a new computer when every earlier device is gone. This computer takes over the old device's place.",
  "off (sign in, add the cloud URL and use the Mac app, not the browser preview)":
    "off (sign in, add the cloud URL and use the desktop app, not the browser preview)",
  // The image shortcut's line is the phone's; here the pictures are made on this computer or in the cloud.
  "Made on this iPhone, your linked computer, or in the cloud.": "Made on this computer or in the cloud.",
  // The speech engine of the voice screen is the Mac's; elsewhere the line names no engine.
  "On this device · Apple speech": "On this device",
};

/** A text built around "this Mac" (a handoff's line, a bot's note), with this computer's words in it. */
export function aboutThisComputer(text: string, platform?: string): string {
  if (isMacPlatform(platform)) return text;
  return text.replaceAll("this Mac", "this computer").replaceAll("This Mac", "This computer");
}

/**
 * An approval card's summary as it reads on this computer: the Mac names its own mail, calendar and notes
 * apps; elsewhere the summary names what is done. Only the summary's fixed words change, never a title.
 */
export function approvalSummaryOnThisComputer(summary: string, platform?: string): string {
  if (isMacPlatform(platform)) return summary;
  if (summary.startsWith("Send an email from Apple Mail to ")) return `Send an email to ${summary.slice(33)}`;
  if (summary.startsWith("Create the Apple Note “")) return `Create the note ${summary.slice(22)}`;
  if (summary.startsWith("Add “")) return summary.replace(/” to Apple Calendar(?=,|$)/, "” to your calendar");
  return summary;
}

/** "This Mac: …" and the like, for texts built around a value. */
export function thisComputer(platform?: string): string {
  return isMacPlatform(platform) ? "This Mac" : "This computer";
}

/** "Mac" on a Mac, "computer" elsewhere: the device word of sentences about this machine. */
export function deviceWord(platform?: string): string {
  return isMacPlatform(platform) ? "Mac" : "computer";
}

/** A Mac text as it reads on this computer: unchanged on a Mac and for texts that name nothing of it. */
export function onThisComputer(text: string, platform?: string): string {
  if (isMacPlatform(platform)) return text;
  return OTHER_COMPUTER_WORDS[text] ?? text;
}
