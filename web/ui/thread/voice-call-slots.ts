// The thread view's places for voice calls, filled from the controller: the call screen while the active
// chat is the call's, and the bar about the call that just ended.

import type { VuriController } from "@/engine/controller/controller";
import { VoiceCallEndedBar } from "@/voice/voice-call-ended-bar";
import { VoiceCallView } from "@/ui/thread/voice-call-view";
import type { ThreadSlots } from "./thread-slot-types";

export function voiceCallSlots(vuri: VuriController): Pick<ThreadSlots, "VoiceCallView" | "VoiceCallEndedBar" | "lastVoiceCall" | "dismissVoiceCall"> {
  return {
    VoiceCallView,
    VoiceCallEndedBar,
    lastVoiceCall: (controller) => controller.lastVoiceCall,
    dismissVoiceCall: vuri.dismissVoiceCall,
  };
}
