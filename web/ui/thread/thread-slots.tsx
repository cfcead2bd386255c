// Each slot of the thread view has a default that keeps the thread usable without its owner; an owner
// replaces its entry by passing `slots` to ThreadView.

import { handoffStatusText } from "@/engine/controller/handoff";
import { getBlob } from "@/engine/images/blob-store";
import { defaultComposerSlots } from "@/ui/composer/composer-slots";
import { CaptionedWidgetBox } from "./captioned-widget-box";
import type { ThreadSlots } from "./thread-slot-types";
import { aboutThisComputer } from "@/kit/platform-words";

const Nothing = () => null;

export const defaultThreadSlots: ThreadSlots = {
  MessageActionBar: Nothing,
  FeedbackDialog: Nothing,
  ChatRatingStrip: Nothing,
  feedback: {
    canSend: false,
    setFeedback: () => {},
    setSessionFeedback: () => {},
    sendFeedback: async () => false,
    shareAnswer: async () => {
      throw new Error("Sharing isn't available yet.");
    },
  },
  readAloud: { readAloud: () => {}, stopReadAloud: () => {}, isAutoReadAloud: () => false },
  WidgetFrame: CaptionedWidgetBox,
  VoiceCallView: Nothing,
  VoiceCallEndedBar: Nothing,
  PlayBriefButton: Nothing,
  SelectionReply: Nothing,
  // Pictures of sent messages and generated images come from this device's blob store.
  getBlob,
  retryEngine: null,
  // A request from the phone that this Mac hasn't answered: the phone's line, spoken of as "this Mac".
  handoffStatusText: (handoff) => aboutThisComputer(handoffStatusText(handoff, Date.now(), "this Mac")),
  asksForInteractiveAnswer: () => false,
  lastVoiceCall: () => null,
  dismissVoiceCall: () => {},
  composer: defaultComposerSlots,
};

/** The defaults with the given entries replaced. */
export function threadSlots(overrides: Partial<ThreadSlots> = {}): ThreadSlots {
  return { ...defaultThreadSlots, ...overrides, composer: { ...defaultThreadSlots.composer, ...overrides.composer } };
}
