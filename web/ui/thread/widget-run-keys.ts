// Which widgets may run. A widget that loops holds the whole page still; the host then ends the page's
// process and loads the page again. It cannot tell which widget it was, so every widget that was on screen
// at that moment stays stopped, now and at later starts, until the user runs it again. The widgets on
// screen are kept in storage as they come and go, which is where the new page finds them. A page that
// closes as it should (the window's close lets it say goodbye) clears the list first, so what a new page
// finds there was on screen when the old one died.

import { loadStored, pageStorage, saveStored, type KeyValueStore } from "@/records/storage";

const ON_SCREEN = "widgets-on-screen";
const STOPPED = "widgets-stopped";
/** Stopped keys kept at most: the newest, so the list cannot grow without end. */
export const MAX_STOPPED_WIDGETS = 200;

const keysIn = (value: unknown): string[] => (Array.isArray(value) ? value.filter((key): key is string => typeof key === "string") : []);

export class WidgetRunKeys {
  private onScreen: string[];
  private stopped: Set<string>;

  constructor(private readonly store: KeyValueStore | undefined = pageStorage()) {
    const left = keysIn(loadStored(ON_SCREEN, [], store));
    const stopped = keysIn(loadStored(STOPPED, [], store));
    this.stopped = new Set([...stopped, ...left].slice(-MAX_STOPPED_WIDGETS));
    this.onScreen = [];
    saveStored(ON_SCREEN, this.onScreen, store);
    if (left.length > 0) this.saveStopped();
  }

  isStopped(key: string): boolean {
    return this.stopped.has(key);
  }

  /** A widget starts running on screen; written at once, since a loop may leave no later chance. */
  shown(key: string): void {
    this.onScreen.push(key);
    saveStored(ON_SCREEN, this.onScreen, this.store);
    this.store?.sendNow?.();
  }

  hidden(key: string): void {
    const at = this.onScreen.indexOf(key);
    if (at < 0) return;
    this.onScreen.splice(at, 1);
    saveStored(ON_SCREEN, this.onScreen, this.store);
  }

  /** The page is closing as it should: nothing on screen takes the blame. */
  closed(): void {
    this.onScreen = [];
    saveStored(ON_SCREEN, this.onScreen, this.store);
  }

  /** The user asked to run it again. */
  release(key: string): void {
    if (this.stopped.delete(key)) this.saveStopped();
  }

  private saveStopped(): void {
    saveStored(STOPPED, [...this.stopped], this.store);
  }
}

let shared: WidgetRunKeys | null = null;

/** The page's one list, read when the first widget asks. */
export function widgetRunKeys(): WidgetRunKeys {
  if (shared) return shared;
  const keys = new WidgetRunKeys();
  if (typeof window !== "undefined") {
    window.addEventListener("beforeunload", () => keys.closed());
    window.addEventListener("pagehide", () => keys.closed());
  }
  shared = keys;
  return keys;
}
