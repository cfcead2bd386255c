// Cards waiting for the user. Tool calls of one model step may run together and each may need an answer,
// while the screen shows one card: the cards wait in order, and a stop answers all of them "deny" so
// that no tool call is left waiting for ever.

import type { ApprovalRequest } from "./approvals";

interface Waiting {
  card: ApprovalRequest;
  resolve: (choice: string) => void;
}

export class ApprovalQueue {
  private readonly waiting: Waiting[] = [];
  private readonly listeners = new Set<(card: ApprovalRequest | null) => void>();

  /** The card on screen, or null. */
  get current(): ApprovalRequest | null {
    return this.waiting[0]?.card ?? null;
  }

  get pending(): number {
    return this.waiting.length;
  }

  /** Queues a card; an aborted signal answers it "deny" whether it is on screen or still waiting. */
  request(card: ApprovalRequest, signal?: AbortSignal): Promise<string> {
    if (signal?.aborted) return Promise.resolve("deny");
    return new Promise((resolve) => {
      const entry: Waiting = { card, resolve };
      const onAbort = () => this.settle(entry, "deny");
      entry.resolve = (choice) => {
        signal?.removeEventListener("abort", onAbort);
        resolve(choice);
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      this.waiting.push(entry);
      if (this.waiting.length === 1) this.notify();
    });
  }

  /** The user's answer to the card on screen; the next card, if any, takes its place. */
  answer(choice: string): void {
    const first = this.waiting[0];
    if (first) this.settle(first, choice);
  }

  /** Answers every card "deny": what a stop or the end of a turn does. */
  denyAll(): void {
    const all = this.waiting.splice(0);
    for (const entry of all) entry.resolve("deny");
    if (all.length > 0) this.notify();
  }

  subscribe(listener: (card: ApprovalRequest | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private settle(entry: Waiting, choice: string): void {
    const at = this.waiting.indexOf(entry);
    if (at < 0) return;
    this.waiting.splice(at, 1);
    entry.resolve(choice);
    if (at === 0) this.notify();
  }

  private notify(): void {
    const card = this.current;
    for (const listener of this.listeners) listener(card);
  }
}
