// The edit in progress, the files it keeps from the message being edited, and the quote staged for the
// next message. Both belong to the chat in which they
// were made: the edit is a position in that chat's messages, so sending it into another chat would
// replace that chat's messages from the same position. They end whenever the active chat changes or
// private mode toggles; the draft stays, since the app shell owns it.

import { useEffect, useRef, useState } from "react";
import type { Attachment, Quote } from "@/records/controller-types";

export function useThreadEdits(activeId: string | null, isPrivate: boolean) {
  const [editingIndex, setEditingIndex] = useState<number | null>(null);
  const [stagedQuote, setStagedQuote] = useState<Quote | null>(null);
  const [keptAttachments, setKeptAttachments] = useState<Attachment[]>([]);
  const owner = useRef({ activeId, isPrivate });

  useEffect(() => {
    const before = owner.current;
    if (before.activeId === activeId && before.isPrivate === isPrivate) return;
    owner.current = { activeId, isPrivate };
    setEditingIndex(null);
    setStagedQuote(null);
    setKeptAttachments([]);
  }, [activeId, isPrivate]);

  return { editingIndex, setEditingIndex, stagedQuote, setStagedQuote, keptAttachments, setKeptAttachments };
}
