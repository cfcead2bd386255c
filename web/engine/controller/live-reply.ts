// The text of the reply that is streaming, frame by frame, for the one message that shows it. A change of the
// store is a change for the whole page (every view that takes the controller draws again), and while a local
// model writes, the page's every millisecond is taken from the model on the same cores; so each frame's text
// goes here, where only the streaming message listens, and the store takes the text far less often (see the
// turn's showText).

import { useCallback, useSyncExternalStore } from "react";

type Listener = () => void;

const texts = new Map<string, string>();
const listeners = new Map<string, Set<Listener>>();
const storers = new Map<string, () => void>();

function notify(id: string): void {
  for (const listener of [...(listeners.get(id) ?? [])]) listener();
}

export const liveReplies = {
  /** The reply `id` now reads `text` (a text that only grows while it streams). */
  show(id: string, text: string): void {
    if (texts.get(id) === text) return;
    texts.set(id, text);
    notify(id);
  },
  /** The reply has ended and the store holds its whole text: its message reads the store again. */
  end(id: string): void {
    if (!texts.delete(id)) return;
    notify(id);
  },
  /**
   * While reply `id` streams, `store` hands all of its text to the store at once. A closing page calls every
   * such hand-over before its last write (storeAll), so what was on screen is what stays stored. Answers the
   * function that ends the hand-over.
   */
  storeWith(id: string, store: () => void): () => void {
    storers.set(id, store);
    return () => {
      if (storers.get(id) === store) storers.delete(id);
    };
  },
  storeAll(): void {
    for (const store of [...storers.values()]) store();
  },
  text(id: string): string | undefined {
    return texts.get(id);
  },
  subscribe(id: string, listener: Listener): () => void {
    let set = listeners.get(id);
    if (!set) listeners.set(id, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && listeners.get(id) === set) listeners.delete(id);
    };
  },
};

const nothing = () => undefined;

/**
 * The text message `id` shows: the streaming text when it is ahead of `stored` (what the store holds), else
 * `stored`. Only a live message listens, so a reply's frame draws that message alone.
 */
export function useLiveText(id: string, stored: string, live: boolean): string {
  const subscribe = useCallback((listener: Listener) => (live ? liveReplies.subscribe(id, listener) : () => {}), [id, live]);
  const read = useCallback(() => (live ? liveReplies.text(id) : undefined), [id, live]);
  const text = useSyncExternalStore(subscribe, read, nothing);
  return text !== undefined && text.length > stored.length ? text : stored;
}
