// The on-device chat server speaks the OpenAI-compatible protocol. The model object is always built
// here from the local base address: a bare model id handed to the toolkit would be sent to a hosted
// gateway instead.

import { createOpenAICompatible } from "@ai-sdk/openai-compatible";
import { APICallError, wrapLanguageModel, type LanguageModel, type LanguageModelMiddleware } from "ai";
import { gatheringFetch } from "./gathered-events";
import { markRequestSent } from "./turn-marks";
import { ModelRequestError } from "./toolkit-stream";

export type ChatModel = Exclude<LanguageModel, string>;

export interface LocalProviderOptions {
  baseUrl: string;
  name?: string;
  /** The local server is started without a key and checks none; the client still sends a bearer value. */
  apiKey?: string;
  fetch?: typeof fetch;
  chatTemplateKwargs?: Record<string, unknown>;
  /** How long a reply may send nothing before it is given up; `STREAM_IDLE_LIMIT_MS` unless given. */
  streamIdleLimitMs?: number;
}

export const LOCAL_PROVIDER_NAME = "vuri-local";
export const LOCAL_PLACEHOLDER_KEY = "not-needed";

function withTemplateArguments(kwargs: Record<string, unknown>) {
  return (body: Record<string, unknown>): Record<string, unknown> => {
    const own = body.chat_template_kwargs;
    const merged = own !== null && typeof own === "object" && !Array.isArray(own) ? { ...own, ...kwargs } : { ...kwargs };
    return { ...body, chat_template_kwargs: merged };
  };
}

const isAbort = (error: unknown) => error instanceof Error && (error.name === "AbortError" || error.name === "TimeoutError");

/**
 * Whether asking the same thing again can get another answer: no connection (refused, or no answer in
 * time), a time-out status, 429 and the server's own 5xx failures. A 4xx answer is the server's refusal of
 * this request and comes back the same; so does a picture sent to a model without a projector, although the
 * chat server answers it with 500.
 */
export function canPassOnRetry(error: APICallError): boolean {
  const status = error.statusCode;
  if (status === undefined) return error.isRetryable;
  if (status === 408 || status === 429) return true;
  if (status < 500) return false;
  return !/image input is not supported/i.test(`${error.message}\n${error.responseBody ?? ""}`);
}

/** Sets each failed request's retry mark by `canPassOnRetry`; the toolkit's retry reads that mark. */
function marked(error: unknown): unknown {
  if (!APICallError.isInstance(error)) return error;
  const isRetryable = canPassOnRetry(error);
  if (isRetryable === error.isRetryable) return error;
  return new APICallError({
    message: error.message,
    url: error.url,
    requestBodyValues: error.requestBodyValues,
    statusCode: error.statusCode,
    responseHeaders: error.responseHeaders,
    responseBody: error.responseBody,
    cause: error.cause,
    isRetryable,
    data: error.data,
  });
}

const retryOnlyWhatCanPass: LanguageModelMiddleware = {
  specificationVersion: "v3",
  wrapGenerate: async ({ doGenerate }) => {
    try {
      return await doGenerate();
    } catch (error) {
      throw marked(error);
    }
  },
  wrapStream: async ({ doStream }) => {
    try {
      return await doStream();
    } catch (error) {
      throw marked(error);
    }
  },
};

/**
 * How long a reply's stream may send nothing before the turn gives it up. The server may be busy with a long
 * prompt before its first piece on a slow machine, so the wait is generous, and it starts again with every
 * piece that arrives: only a server that has stopped sending altogether reaches it.
 */
export const STREAM_IDLE_LIMIT_MS = 300_000;

/** What the user reads when the local server stopped sending in the middle of its reply. */
export function stalledText(limitMs: number): string {
  const minutes = Math.round(limitMs / 60_000);
  const wait = minutes >= 1 ? `${minutes} minute${minutes === 1 ? "" : "s"}` : `${Math.max(1, Math.round(limitMs / 1000))} seconds`;
  return `The on-device model stopped answering: its server sent nothing for ${wait}. Send your message again to start it again.`;
}

class Stalled extends Error {}

/**
 * A reply whose connection breaks after the server began to answer (the server was killed or crashed) is
 * reported as an error part of the stream, as the toolkit reports every other failed request, rather than
 * thrown from the middle of it; the text streamed before stays with whoever reads the stream. So is a reply
 * that sends nothing for `idleLimitMs`: without it a hung server would keep the turn waiting for ever.
 */
function reportBrokenStreams(idleLimitMs: number): LanguageModelMiddleware {
  return {
    specificationVersion: "v3",
    wrapStream: async ({ doStream }) => {
      const { stream, ...rest } = await doStream();
      const reader = stream.getReader();
      const parts = new ReadableStream<(typeof stream extends ReadableStream<infer P> ? P : never)>({
        async pull(controller) {
          let timer: ReturnType<typeof setTimeout> | undefined;
          const stalled = new Promise<never>((_, reject) => {
            timer = setTimeout(() => reject(new Stalled()), idleLimitMs);
          });
          try {
            const { done, value } = await Promise.race([reader.read(), stalled]);
            if (done) controller.close();
            else controller.enqueue(value);
          } catch (error) {
            if (isAbort(error)) return controller.error(error);
            if (error instanceof Stalled) {
              // Letting go of the body closes the connection, so the server stops working on the reply.
              reader.cancel(error).catch(() => {});
              controller.enqueue({ type: "error", error: new ModelRequestError(stalledText(idleLimitMs)) });
            } else {
              controller.enqueue({ type: "error", error });
            }
            controller.close();
          } finally {
            clearTimeout(timer);
          }
        },
        cancel: (reason) => reader.cancel(reason),
      });
      return { stream: parts, ...rest };
    },
  };
}

export function createLocalModelProvider(options: LocalProviderOptions): { chatModel(modelId: string): ChatModel } {
  const provider = createOpenAICompatible({
    name: options.name ?? LOCAL_PROVIDER_NAME,
    baseURL: options.baseUrl,
    apiKey: options.apiKey ?? LOCAL_PLACEHOLDER_KEY,
    fetch: gatheringFetch((input, init) => {
      markRequestSent();
      return (options.fetch ?? globalThis.fetch)(input, init);
    }),
    ...(options.chatTemplateKwargs ? { transformRequestBody: withTemplateArguments(options.chatTemplateKwargs) } : {}),
  });
  const idleLimit = options.streamIdleLimitMs ?? STREAM_IDLE_LIMIT_MS;
  return { chatModel: (modelId: string) => wrapLanguageModel({ model: provider.chatModel(modelId), middleware: [retryOnlyWhatCanPass, reportBrokenStreams(idleLimit)] }) };
}

export function localChatModelFor(settings: { localBaseUrl: string }, modelId: string, fetch?: typeof globalThis.fetch): ChatModel {
  return createLocalModelProvider({ baseUrl: settings.localBaseUrl, ...(fetch ? { fetch } : {}) }).chatModel(modelId);
}
