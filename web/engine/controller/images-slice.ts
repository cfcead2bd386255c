// Image requests: the controller's generateImage, which makes a picture in the cloud or on this Mac
// (engine/images) while the streaming flag and the current abort hold other turns back.

import { generateImage, type ImageOptions } from "@/engine/images/generate-image";
import { cloudConsent } from "./consent";
import type { Slice, SliceContext } from "./slice";
import { HANDOFF_BUSY_NOTICE } from "./turn-slice";

export interface ImageNeeds {
  tokenSource(): () => Promise<string | null>;
}

export function imagesSlice(ctx: SliceContext, needs: ImageNeeds) {
  const { deps } = ctx;
  const operations = {
    generateImage: async (prompt: string, options: ImageOptions = {}): Promise<void> => {
      // A voice call speaks in its chat until it ends; a picture request would interleave with it.
      if (ctx.state().voiceThreadId !== null) return;
      await generateImage(
        {
          getState: ctx.state,
          commit: ctx.commit,
          setAbort: (abort) => (ctx.turn.abort = abort),
          getAbort: () => ctx.turn.abort,
          getToken: () => needs.tokenSource()(),
          requireConsent: () => (deps.consent ?? cloudConsent).require(),
          now: deps.now,
          handoffBusyNotice: HANDOFF_BUSY_NOTICE,
          ...(deps.images ? { services: deps.images } : {}),
          ...(deps.fetch ? { fetch: deps.fetch } : {}),
        },
        prompt,
        options,
      );
    },
  };
  return { operations } satisfies Slice<typeof operations>;
}
