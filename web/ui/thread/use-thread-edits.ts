// The edit in progress, the files it keeps from the message being edited, and the quote staged for the
// next message. Both belong to the chat in which they
// were made: the edit is a position in that chat's messages, so sending it into another chat would
// replace that chat's messages from the same position. They end whenever the active chat changes or
// private mode toggles; the draft stays, since the app shell owns it.

import { useState } from "react";
import type { Attachment, Quote } from "@/records/controller-types";

const NONE: Attachment[] = [];

export function useThreadEdits(activeId: string | null, isPrivate: boolean) {
  const [editingIndex, setEditingIndex] = useState<number | null>(null);
  const [stagedQuote, setStagedQuote] = useState<Quote | null>(null);
  const [keptAttachments, setKeptAttachments] = useState<Attachment[]>(NONE);
  const [owner, setOwner] = useState({ activeId, isPrivate });

  // Ended while the switch renders, not in an effect after it: the new chat's first frame is already
  // without them, and a switch draws the chat once instead of twice.
  if (owner.activeId !== activeId || owner.isPrivate !== isPrivate) {
    setOwner({ activeId, isPrivate });
    setEditingIndex(null);
    setStagedQuote(null);
    setKeptAttachments(NONE);
  }

  return { editingIndex, setEditingIndex, stagedQuote, setStagedQuote, keptAttachments, setKeptAttachments };
}
