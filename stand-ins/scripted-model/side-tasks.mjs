// What the scripted model answers when no scripted reply matches: the app's side requests (the chat title,
// the task draft from a chat message, the memory pass) get JSON the app can read, so chats are titled and
// drafting works against the stand-ins; any other request gets the echo of the user's last words.
// The requests are recognised by the opening words of the app's own instructions.

import { contentText, lastUserText } from "./messages.mjs";

const TITLE_REQUEST = "Write a short title for this conversation.";
const DRAFT_REQUEST = "Turn the user's request into a scheduled task.";
const MEMORY_REQUEST = "You maintain the user's long-term memory";

const words = (text) => text.match(/[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu) ?? [];

/** The first few words of a text, padded with "chat" to the fewest words asked for. */
function leadingWords(text, fewest, most) {
  const picked = words(text).slice(0, most);
  while (picked.length < fewest) picked.push("chat");
  const joined = picked.join(" ");
  return joined.charAt(0).toUpperCase() + joined.slice(1);
}

/** The user's line of a title request ("User: …\n\nAssistant: …"). */
function titledLine(user) {
  const match = /^User: ([\s\S]*?)(?:\n\nAssistant: [\s\S]*)?$/.exec(user);
  return match ? match[1] : user;
}

/** A repeat the request names, else every morning; never more often than the app's fifteen minutes. */
function draftCron(request) {
  if (/\bevery hour\b|\bhourly\b/i.test(request)) return "0 * * * *";
  if (/\bevery week\b|\bweekly\b|\bmondays?\b/i.test(request)) return "0 9 * * 1";
  return "0 8 * * *";
}

function draftAnswer(request) {
  const instruction = request.trim() === "" ? "Send me a short update." : request.trim();
  return { title: leadingWords(request, 2, 5), instruction, kind: "cron", cron: draftCron(request), watch: false };
}

/** The answer to a side request, or null when the request is a chat turn. */
export function sideTaskReply(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  const system = messages.filter((m) => m?.role === "system").map(contentText).join("\n");
  const user = lastUserText(messages);
  if (system.startsWith(TITLE_REQUEST)) return { text: JSON.stringify({ title: leadingWords(titledLine(user), 3, 6) }) };
  if (system.startsWith(DRAFT_REQUEST)) return { text: JSON.stringify(draftAnswer(user)) };
  if (system.startsWith(MEMORY_REQUEST)) return { text: JSON.stringify({ save: false }) };
  return null;
}

/** The reply when the script has none for a request. */
export function unscriptedReply(body) {
  return sideTaskReply(body) ?? { text: `Stand-in reply: ${lastUserText(body?.messages)}` };
}
