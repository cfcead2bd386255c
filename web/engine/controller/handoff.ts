// Requests handed over from the phone. The phone writes a user message followed by an empty assistant
// reply that carries a `handoff` record; a Mac of the account answers it in place, and sync carries the
// growing reply back. This module holds what needs no controller: which requests are this Mac's to take,
// how half-done ones are recovered at load, the status lines both devices show, and the reduced copy of
// an image that fits back through sync.

import type { Message, Thread } from "@/records/controller-types";

export type HandoffStatus = "waiting" | "working" | "done" | "failed" | "cancelled";

export interface Handoff {
  status: HandoffStatus;
  /** "image" for an image request; any other value asks for a chat reply. */
  kind?: string;
  requestedAt: number;
  targetDeviceId?: string;
  startedAt?: number;
  finishedAt?: number;
  error?: string;
}

export interface HandoffEntry {
  threadId: string;
  replyId: string;
  kind: string | undefined;
  user: Message;
  /** The thread's messages before the request. */
  history: Message[];
}

/** The longest data URL of an image copy sent back to the phone. */
export const MAX_PHONE_IMAGE_CHARS = 400_000;
/** After this long a waiting request tells the phone to open the app on the Mac. */
export const HANDOFF_STALE_MS = 120_000;

export const PHONE_IMAGE_TOO_LARGE = "The image is too large to send back to your iPhone.";
export const IMAGE_UNREADABLE = "Couldn't read the image.";

/** The message's handoff record, when it has one that reads as such. */
export function handoffOf(message: Message | undefined): Handoff | null {
  const handoff = message?.handoff;
  if (handoff === null || typeof handoff !== "object" || Array.isArray(handoff)) return null;
  return handoff as Handoff;
}

const requestTime = (handoff: Handoff) => (typeof handoff.requestedAt === "number" ? handoff.requestedAt : 0);

/**
 * The waiting requests this device may answer, oldest first: untargeted ones and those aimed at it (every
 * one when its id isn't given), each directly after the user message it answers.
 */
export function pendingHandoffs(threads: readonly Thread[], deviceId?: string): HandoffEntry[] {
  const entries: { entry: HandoffEntry; at: number }[] = [];
  for (const thread of threads) {
    const messages = thread.messages ?? [];
    messages.forEach((message, index) => {
      const handoff = handoffOf(message);
      if (message.role !== "assistant" || handoff?.status !== "waiting") return;
      if (deviceId !== undefined && handoff.targetDeviceId !== undefined && handoff.targetDeviceId !== deviceId) return;
      const user = messages[index - 1];
      if (!user || user.role !== "user") return;
      const entry = { threadId: thread.id, replyId: message.id, kind: handoff.kind, user, history: messages.slice(0, index - 1) };
      entries.push({ entry, at: requestTime(handoff) });
    });
  }
  // Array.prototype.sort is stable: equal times keep thread and message order.
  return entries.sort((a, b) => a.at - b.at).map(({ entry }) => entry);
}

export interface StuckRules {
  /** The reply this Mac was writing when the page last ended, from its local mark. */
  ownReply: string | null;
  now: number;
}

/**
 * Sets replies left "working" back to waiting with an empty text, so they are answered again from the
 * start. Only a reply this Mac itself was writing is reset at once: one that another Mac is writing right
 * now must be left alone, or this copy would wipe its text and could win over its finished reply. A
 * reply another Mac left "working" is reset only once it started more than `HANDOFF_STALE_MS` ago, so a
 * Mac that never comes back can't leave the phone waiting for ever. Answers the same array when nothing
 * changed.
 */
export function resetStuckHandoffs(threads: Thread[], rules: StuckRules): Thread[] {
  const isStuck = (message: Message): boolean => {
    const handoff = handoffOf(message);
    if (handoff?.status !== "working") return false;
    if (message.id === rules.ownReply) return true;
    return typeof handoff.startedAt !== "number" || rules.now - handoff.startedAt > HANDOFF_STALE_MS;
  };
  let changed = false;
  const next = threads.map((thread) => {
    if (!Array.isArray(thread?.messages) || !thread.messages.some(isStuck)) return thread;
    changed = true;
    const messages = thread.messages.map((message) => {
      if (!isStuck(message)) return message;
      const { startedAt: _startedAt, ...handoff } = handoffOf(message)!;
      return { ...message, text: "", handoff: { ...handoff, status: "waiting" } };
    });
    return { ...thread, messages };
  });
  return changed ? next : threads;
}

/** Who the lines speak of: the phone says "your Mac", this Mac's own thread view "this Mac". */
export type HandoffDevice = "your Mac" | "this Mac";

/** The line a device shows for a request that has no reply text yet. */
export function handoffStatusText(handoff: unknown, now: number, device: HandoffDevice = "your Mac"): string {
  const record = (handoff !== null && typeof handoff === "object" ? handoff : {}) as Partial<Handoff>;
  const lower = device;
  const upper = device === "your Mac" ? "Your Mac" : "This Mac";
  const image = record.kind === "image";
  switch (record.status) {
    case "waiting":
      if (typeof record.requestedAt === "number" && now - record.requestedAt > HANDOFF_STALE_MS) {
        return `Waiting for ${lower}. Open Morvo AI on ${lower} to answer this.`;
      }
      return image ? `Sent to ${lower} to make the image…` : `Sent to ${lower}…`;
    case "working":
      return image ? `${upper} is making the image…` : `${upper} is writing the reply…`;
    case "failed":
      return typeof record.error === "string" && record.error !== "" ? `${upper} couldn't do this: ${record.error}` : `${upper} couldn't do this.`;
    case "cancelled":
      return "Cancelled.";
    case "done":
      return `On ${lower}`;
    default:
      return "";
  }
}

/** How a picture is decoded and encoded; the page's canvas unless a test hands in another. */
export interface ImageCodec {
  /** Decodes the picture; rejects when it can't be read. */
  load(dataUrl: string): Promise<{ picture: unknown; width: number; height: number }>;
  /** The decoded picture drawn at this size, as a JPEG data URL of this quality. */
  encodeJpeg(picture: unknown, width: number, height: number, quality: number): string;
}

export const canvasCodec: ImageCodec = {
  async load(dataUrl) {
    const picture = new Image();
    picture.src = dataUrl;
    await picture.decode();
    return { picture, width: picture.naturalWidth, height: picture.naturalHeight };
  },
  encodeJpeg(picture, width, height, quality) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(IMAGE_UNREADABLE);
    context.drawImage(picture as HTMLImageElement, 0, 0, width, height);
    return canvas.toDataURL("image/jpeg", quality);
  },
};

const QUALITIES = [0.85, 0.75, 0.6];
const ROUNDS = 6;

/**
 * A JPEG copy of the picture small enough to travel back to the phone: at most `largestSide` pixels on its
 * longer side (never enlarged), the best quality that fits, else a smaller size, for up to six sizes.
 */
export async function phoneImageCopy(dataUrl: string, largestSide = 768, codec: ImageCodec = canvasCodec): Promise<string> {
  let loaded: Awaited<ReturnType<ImageCodec["load"]>>;
  try {
    loaded = await codec.load(dataUrl);
  } catch {
    throw new Error(IMAGE_UNREADABLE);
  }
  const { picture, width, height } = loaded;
  if (!(width > 0 && height > 0)) throw new Error(IMAGE_UNREADABLE);
  let side = largestSide;
  for (let round = 0; round < ROUNDS; round++) {
    const scale = Math.min(1, side / Math.max(width, height));
    const w = Math.max(1, Math.round(width * scale));
    const h = Math.max(1, Math.round(height * scale));
    for (const quality of QUALITIES) {
      const copy = codec.encodeJpeg(picture, w, h, quality);
      if (copy.length <= MAX_PHONE_IMAGE_CHARS) return copy;
    }
    side = Math.round(side * 0.75);
  }
  throw new Error(PHONE_IMAGE_TOO_LARGE);
}
