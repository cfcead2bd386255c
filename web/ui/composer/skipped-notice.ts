// The "Couldn't read …" notice has to outlive the send it belongs to: the controller clears the notice as a
// turn starts, and a new chat swaps the home's composer for the thread view's. So the text waits here, in
// the one place both composers share, and whichever composer sees the turn start shows it again.

import { useEffect } from "react";
import type { VuriController } from "@/engine/controller/controller";

let pending: string | null = null;

export function holdSkippedNotice(text: string | null): void {
  pending = text;
}

export function useSkippedNotice(vuri: Pick<VuriController, "streaming" | "notice" | "setNotice">): void {
  const { streaming, notice, setNotice } = vuri;
  useEffect(() => {
    if (pending === null || !streaming || notice !== null) return;
    const text = pending;
    pending = null;
    setNotice(text);
  }, [streaming, notice, setNotice]);
}
