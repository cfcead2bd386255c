// The controller's image request: a picture made in the cloud or on this Mac, stored once in the blob
// store, and shown in the chat as an image reply that keeps only the blob id. The controller hands in
// the narrow part of itself this needs (its state, commits, the current abort and its dependencies).
import type { Message, Settings, Thread } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import { cutUnits } from "@/records/text-cut";
import { catalogEntry } from "@/models/catalog";
import { formatGigabytes } from "@/models/download";
import { generateLocalImage, startImageServer, type LocalServerResult } from "@/models/local-servers";
import { isModelPresent } from "@/models/model-files";
import { storeBlob, type StoredBlob } from "./blob-store";
import { requestCloudImage, type CloudImageRequest } from "./images";
import { onThisComputer } from "@/kit/platform-words";

export const IMAGE_MODEL = "flux2-klein-4b";
export const CLOUD_IMAGE_MAKER = "Zovi Vedoz";
export const IMAGE_FAILED = "Couldn't create the image. ";
export const IMAGE_STOPPED = "Stopped.";
export const SIGN_IN_FOR_IMAGES_NOTICE = "Sign in to make images in the cloud.";
export const CLOUD_IMAGES_NOT_SET_UP_NOTICE = "Cloud images aren't set up. Add the cloud URL in Settings.";
export const CLOUD_IMAGES_CONSENT_NOTICE = "Not sent. Cloud images need your permission to use cloud AI.";
export const IMAGE_NOT_SAVED_NOTICE = "This picture couldn't be saved on this Mac. It will be gone when the app closes.";

export interface ImageOptions {
  engine?: "cloud" | "local";
  /** Index of the message from which the chat is redone. */
  replaceFrom?: number;
}

/** What an image request reads of the controller's state. */
export interface ImageState {
  streaming: boolean;
  isPrivate: boolean;
  handoffRunning: string | null;
  settings: Pick<Settings, "cloudUrl">;
  account: { enabled: boolean; signedIn: boolean };
  activeId: string | null;
  threads: Thread[];
  newChatProject: string | null;
  notice: string | null;
}

/** What an image request changes in it. */
export interface ImagePatch {
  streaming?: boolean;
  notice?: string | null;
  threads?: Thread[];
  activeId?: string | null;
  server?: "down";
  startedModel?: null;
  startedSpeculative?: null;
}

export interface ImageServices {
  isModelPresent(modelId: string): Promise<boolean>;
  startImageServer(): Promise<LocalServerResult>;
  generateLocalImage(prompt: string, signal?: AbortSignal): Promise<string>;
  requestCloudImage(request: CloudImageRequest): Promise<{ base64: string; mediaType: string }>;
  storeBlob(dataUrl: string): StoredBlob;
}

export const defaultImageServices: ImageServices = { isModelPresent, startImageServer, generateLocalImage, requestCloudImage, storeBlob };

export interface ImageContext {
  getState(): ImageState;
  commit(patch: ImagePatch): void;
  /** Sets the abort handle that the controller's stop aborts. */
  setAbort(abort: AbortController | null): void;
  getAbort(): AbortController | null;
  getToken(): Promise<string | null>;
  requireConsent(): Promise<boolean>;
  now(): number;
  handoffBusyNotice: string;
  services?: Partial<ImageServices>;
  fetch?: typeof fetch;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : String(error));

export function missingModelSentence(modelId: string): string {
  const entry = catalogEntry(modelId);
  return `${entry?.displayName ?? modelId} (${formatGigabytes(entry?.totalBytes ?? 0)}) isn't downloaded yet. Download it in Settings → On-device models.`;
}

export async function generateImage(ctx: ImageContext, prompt: string, options: ImageOptions = {}): Promise<void> {
  const text = prompt.trim();
  const s0 = ctx.getState();
  if (text === "" || s0.streaming || s0.isPrivate) return;
  if (s0.handoffRunning !== null) return ctx.commit({ notice: ctx.handoffBusyNotice });
  const services = { ...defaultImageServices, ...ctx.services };
  const cloud = options.engine === "cloud";
  if (cloud) {
    const { cloudUrl } = s0.settings;
    const signedOut = s0.account.enabled && !s0.account.signedIn;
    if (cloudUrl === "" || signedOut) return ctx.commit({ notice: signedOut ? SIGN_IN_FOR_IMAGES_NOTICE : CLOUD_IMAGES_NOT_SET_UP_NOTICE });
    if (!(await ctx.requireConsent())) return ctx.commit({ notice: CLOUD_IMAGES_CONSENT_NOTICE });
    // Something else may have started while the question was open.
    if (ctx.getState().streaming) return;
  }

  const now = ctx.now();
  const state = ctx.getState();
  const existing = state.threads.find((t) => t.id === state.activeId);
  const thread: Thread = existing ?? {
    id: makeId("thr", 10),
    title: cutUnits(text, 40),
    updatedAt: now,
    messages: [],
    ...(state.newChatProject ? { projectId: state.newChatProject } : {}),
  };
  const user: Message = { id: makeId("msg", 10), role: "user", text, createdAt: now };
  const reply: Message = {
    id: makeId("msg", 10),
    role: "assistant",
    text: "",
    createdAt: now,
    label: cloud ? "cloud" : "on-device",
    madeBy: cloud ? CLOUD_IMAGE_MAKER : (catalogEntry(IMAGE_MODEL)?.displayName ?? IMAGE_MODEL),
    imageEngine: cloud ? "cloud" : "local",
    images: [],
  };
  const kept = options.replaceFrom !== undefined ? thread.messages.slice(0, options.replaceFrom) : thread.messages;
  const stored: Thread = { ...thread, messages: [...kept, user, reply], updatedAt: now };
  ctx.commit(existing ? { threads: state.threads.map((t) => (t.id === thread.id ? stored : t)) } : { threads: [stored, ...state.threads], activeId: thread.id });

  const setReply = (change: Partial<Message>) =>
    ctx.commit({
      threads: ctx.getState().threads.map((t) =>
        t.id === thread.id ? { ...t, messages: t.messages.map((m) => (m.id === reply.id ? { ...m, ...change } : m)) } : t,
      ),
    });

  const abort = new AbortController();
  ctx.setAbort(abort);
  ctx.commit({ streaming: true, notice: null });
  try {
    let dataUrl: string;
    if (cloud) {
      const answer = await services.requestCloudImage({
        cloudUrl: ctx.getState().settings.cloudUrl,
        token: await ctx.getToken(),
        prompt: text,
        signal: abort.signal,
        ...(ctx.fetch ? { fetch: ctx.fetch } : {}),
      });
      if (abort.signal.aborted) throw new Error(IMAGE_STOPPED);
      dataUrl = `data:${answer.mediaType};base64,${answer.base64}`;
    } else {
      if (!(await services.isModelPresent(IMAGE_MODEL))) throw new Error(missingModelSentence(IMAGE_MODEL));
      const started = await services.startImageServer();
      // Starting the image server stopped the chat server.
      ctx.commit({ startedModel: null, startedSpeculative: null });
      if (!started.ok) throw new Error(started.message ?? "sd-server could not be started.");
      ctx.commit({ server: "down" });
      dataUrl = await services.generateLocalImage(text, abort.signal);
    }
    const { id, saved } = services.storeBlob(dataUrl);
    setReply({ images: [id] });
    // The picture shows from memory either way; the user must learn when it will not outlive the app.
    if (!(await saved)) ctx.commit({ notice: onThisComputer(IMAGE_NOT_SAVED_NOTICE) });
  } catch (error) {
    setReply({ text: IMAGE_FAILED + (abort.signal.aborted ? IMAGE_STOPPED : errorText(error)) });
  } finally {
    if (ctx.getAbort() === abort) ctx.setAbort(null);
    ctx.commit({ streaming: false });
  }
}
