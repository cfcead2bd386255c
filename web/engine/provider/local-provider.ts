// The on-device chat server speaks the OpenAI-compatible protocol. The model object is always built
// here from the local base address: a bare model id handed to the toolkit would be sent to a hosted
// gateway instead.

import { createOpenAICompatible } from "@ai-sdk/openai-compatible";
import type { LanguageModel } from "ai";

export type ChatModel = Exclude<LanguageModel, string>;

export interface LocalProviderOptions {
  baseUrl: string;
  name?: string;
  /** The local server is started without a key and checks none; the client still sends a bearer value. */
  apiKey?: string;
  fetch?: typeof fetch;
  chatTemplateKwargs?: Record<string, unknown>;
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

export function createLocalModelProvider(options: LocalProviderOptions): { chatModel(modelId: string): ChatModel } {
  const provider = createOpenAICompatible({
    name: options.name ?? LOCAL_PROVIDER_NAME,
    baseURL: options.baseUrl,
    apiKey: options.apiKey ?? LOCAL_PLACEHOLDER_KEY,
    ...(options.fetch ? { fetch: options.fetch } : {}),
    ...(options.chatTemplateKwargs ? { transformRequestBody: withTemplateArguments(options.chatTemplateKwargs) } : {}),
  });
  return { chatModel: (modelId: string) => provider.chatModel(modelId) };
}

export function localChatModelFor(settings: { localBaseUrl: string }, modelId: string): ChatModel {
  return createLocalModelProvider({ baseUrl: settings.localBaseUrl }).chatModel(modelId);
}
