// The one-time agreement to share chats with cloud AI. It is kept apart from the settings record as the
// time it was given; however many callers ask while the user has not answered, there is one question and
// every caller receives its answer.

import { useSyncExternalStore } from "react";
import { loadStored, saveStored, type KeyValueStore, pageStorage } from "@/records/storage";

export const CLOUD_CONSENT_NAME = "cloudAIConsent:v1";

export const CLOUD_AI_CONSENT_TITLE = "Share with cloud AI?";

export const CLOUD_AI_PROVIDERS = { chat: "DeepSeek", image: "Meta", gateway: "Vercel AI Gateway" } as const;

export function cloudAiDisclosure(deviceWord: string): string {
  const p = CLOUD_AI_PROVIDERS;
  return (
    "Cloud chats, scheduled tasks and cloud images are written by AI models from other companies. " +
    "What the reply needs (your message, the chat so far, and any memory, project files or app results it uses) " +
    `goes from Morvo AI's servers through ${p.gateway} to ${p.chat} for chats and tasks, or to ${p.image} for images. ` +
    `Chats on this ${deviceWord}, private chats and voice are never sent. You can withdraw this in Settings.`
  );
}

function readConsent(store: KeyValueStore | undefined): number | null {
  const value = loadStored<unknown>(CLOUD_CONSENT_NAME, null, store);
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export class CloudConsent {
  private value: number | null;
  private pending: { promise: Promise<boolean>; answer(ok: boolean): void } | null = null;
  private readonly consentListeners = new Set<() => void>();
  private readonly pendingListeners = new Set<() => void>();

  constructor(
    private readonly store: KeyValueStore | undefined = pageStorage(),
    private readonly now: () => number = Date.now,
  ) {
    this.value = readConsent(store);
  }

  has(): boolean {
    return this.value !== null;
  }

  isPending(): boolean {
    return this.pending !== null;
  }

  grant(): void {
    this.set(this.now());
  }

  revoke(): void {
    this.set(null);
  }

  require(): Promise<boolean> {
    if (this.value !== null) return Promise.resolve(true);
    if (!this.pending) {
      let answer!: (ok: boolean) => void;
      const promise = new Promise<boolean>((resolve) => (answer = resolve));
      this.pending = { promise, answer };
      notify(this.pendingListeners);
    }
    return this.pending.promise;
  }

  answer(ok: boolean): void {
    const question = this.pending;
    if (!question) return;
    this.pending = null;
    if (ok) this.grant();
    notify(this.pendingListeners);
    question.answer(ok);
  }

  onConsentChange(listener: () => void): () => void {
    this.consentListeners.add(listener);
    return () => this.consentListeners.delete(listener);
  }

  onPendingChange(listener: () => void): () => void {
    this.pendingListeners.add(listener);
    return () => this.pendingListeners.delete(listener);
  }

  private set(value: number | null): void {
    this.value = value;
    // The value in memory stays current even when it cannot be written; the next start asks again.
    saveStored(CLOUD_CONSENT_NAME, value, this.store);
    notify(this.consentListeners);
  }
}

function notify(listeners: Set<() => void>): void {
  for (const listener of [...listeners]) listener();
}

/** The page's one consent, read once when the page starts. */
export const cloudConsent = new CloudConsent();

export const hasCloudConsent = (): boolean => cloudConsent.has();
export const grantCloudConsent = (): void => cloudConsent.grant();
export const revokeCloudConsent = (): void => cloudConsent.revoke();
export const requireCloudConsent = (): Promise<boolean> => cloudConsent.require();
export const answerCloudConsent = (ok: boolean): void => cloudConsent.answer(ok);

export function useCloudConsent(): boolean {
  return useSyncExternalStore(
    (listener) => cloudConsent.onConsentChange(listener),
    () => cloudConsent.has(),
  );
}

export function useCloudConsentPending(): boolean {
  return useSyncExternalStore(
    (listener) => cloudConsent.onPendingChange(listener),
    () => cloudConsent.isPending(),
  );
}
