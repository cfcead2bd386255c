// The thread view's slots for message actions, feedback and read-aloud, filled from the controller.

import type { VuriController } from "@/engine/controller/controller";
import { isAutoReadAloud, readAloud, stopReadAloud } from "@/voice/read-aloud";
import { ChatRatingStrip } from "./chat-rating-strip";
import { FeedbackDialog } from "./feedback-dialog";
import { MessageActionBar } from "./message-action-bar";
import { PlayBriefButton } from "./play-brief-button";
import type { ThreadSlots } from "./thread-slot-types";

export const READ_ALOUD_SLOT: ThreadSlots["readAloud"] = { readAloud, stopReadAloud, isAutoReadAloud };

export function actionSlots(vuri: VuriController): Pick<ThreadSlots, "MessageActionBar" | "FeedbackDialog" | "ChatRatingStrip" | "PlayBriefButton" | "feedback" | "readAloud"> {
  return {
    MessageActionBar,
    FeedbackDialog,
    ChatRatingStrip,
    PlayBriefButton,
    feedback: {
      canSend: vuri.feedbackCanSend,
      setFeedback: vuri.setFeedback,
      setSessionFeedback: vuri.setSessionFeedback,
      sendFeedback: vuri.sendFeedback,
      shareAnswer: vuri.shareAnswer,
    },
    readAloud: READ_ALOUD_SLOT,
  };
}
