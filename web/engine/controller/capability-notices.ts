// What the user confirms the first time a capability that reaches beyond the chat is switched on.

export const WEB_SEARCH_NOTICE =
  "Web search sends only the search text to a cloud search service. Nothing else from this chat is shared.";

export const NATIVE_APPS_NOTICE =
  "Morvo AI can read your Calendar, Mail and Notes on this device when you ask, and add events, create notes or send email. It asks you to confirm every send and every new event or note. With an on-device model nothing leaves your device. With a cloud model, only what the assistant reads for your question is sent to the cloud to write the answer.";

export const BROWSER_AGENT_NOTICE =
  "Morvo AI can open web pages and read them, then click and type on them for you. It asks you to confirm every click, every piece of text it types and every key press. Page text is read by the assistant; with a cloud model that text is sent to the cloud to write the answer. Never ask it to enter passwords or payment details.";

export const DESKTOP_AGENT_NOTICE =
  "Morvo AI can read other apps on this Mac through macOS Accessibility, then click, type and press keys in them for you. It asks you to confirm every action. What it reads from an app window can include private content. macOS will ask you to allow Morvo AI under Privacy & Security > Accessibility. Never ask it to enter passwords or payment details.";
