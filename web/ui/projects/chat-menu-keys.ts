// The letters of the chat menu. A letter chooses its item only without Control, Alt or Meta (Command and
// Option on a Mac; Super on Linux), in either case, and only when the item is offered.

export type ChatMenuAction = "select" | "pin" | "rename" | "share" | "archive" | "delete";

const LETTERS: Record<string, ChatMenuAction> = { s: "select", p: "pin", r: "rename", w: "share", a: "archive", d: "delete" };

export interface ChatMenuOffer {
  canSelect: boolean;
  archived: boolean;
  canShare: boolean;
}

export function offeredActions({ canSelect, archived, canShare }: ChatMenuOffer): Set<ChatMenuAction> {
  const actions = new Set<ChatMenuAction>(["rename", "archive", "delete"]);
  if (canSelect) actions.add("select");
  if (!archived) actions.add("pin");
  if (canShare) actions.add("share");
  return actions;
}

export function chatMenuKey(
  event: { key: string; ctrlKey: boolean; altKey: boolean; metaKey: boolean },
  offer: ChatMenuOffer,
): ChatMenuAction | null {
  if (event.ctrlKey || event.altKey || event.metaKey) return null;
  const action = LETTERS[event.key.toLowerCase()];
  return action && offeredActions(offer).has(action) ? action : null;
}
