// The scripted model's view of a chat request, shared by the cloud stand-in and the chat server stand-in:
// which reply a request matches, the text a reply streams in, and the user's last words.

export const contentText = (message) => {
  if (typeof message?.content === "string") return message.content;
  if (Array.isArray(message?.content)) return message.content.filter((p) => p?.type === "text").map((p) => p.text).join(" ");
  return "";
};

/** Tells, for one chat request, whether a reply's `match` holds. */
export function requestMatcher(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  const user = lastUserText(messages);
  const system = messages.filter((m) => m?.role === "system").map(contentText).join("\n");
  const all = messages.map(contentText).join("\n");
  const tools = Array.isArray(body?.tools) ? body.tools.map((t) => t?.function?.name).filter(Boolean) : [];
  const lastRole = messages.at(-1)?.role;
  return (match) => {
    if (typeof match === "string") return user.includes(match);
    if (match.user !== undefined && !user.includes(match.user)) return false;
    if (match.system !== undefined && !system.includes(match.system)) return false;
    if (match.any !== undefined && !all.includes(match.any)) return false;
    if (match.tools !== undefined && tools.length > 0 !== match.tools) return false;
    if (match.tool !== undefined && !tools.includes(match.tool)) return false;
    if (match.lastRole !== undefined && lastRole !== match.lastRole) return false;
    if (match.stream !== undefined && Boolean(body?.stream) !== match.stream) return false;
    return true;
  };
}

const pieceText = (piece) => (piece !== null && typeof piece === "object" ? String(piece.text ?? "") : String(piece));

/** Splits a reply into the pieces it is streamed in. */
export function textPieces(reply) {
  if (Array.isArray(reply.chunks)) return reply.chunks.map(pieceText);
  const text = typeof reply.text === "string" ? reply.text : "";
  if (text === "") return [];
  if (Number.isSafeInteger(reply.chunk) && reply.chunk > 0) {
    const pieces = [];
    for (let i = 0; i < text.length; i += reply.chunk) pieces.push(text.slice(i, i + reply.chunk));
    return pieces;
  }
  return text.match(/\S+\s*|\s+/g) ?? [];
}

/** The pause (ms) before each piece of `textPieces` that a {text, delayMs} piece asks for, else 0. */
export function piecePauses(reply) {
  if (!Array.isArray(reply.chunks)) return [];
  return reply.chunks.map((piece) => (piece !== null && typeof piece === "object" && Number.isFinite(piece.delayMs) ? Math.max(0, piece.delayMs) : 0));
}

export function lastUserText(messages) {
  if (!Array.isArray(messages)) return "";
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    if (messages[i]?.role === "user") return contentText(messages[i]);
  }
  return "";
}
