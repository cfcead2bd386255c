// The controller's feedback and sharing operations as the settings and the chat menu use them. They join
// the controller with the cloud client; until they are there, or while the client is not ready, the views
// that need them stay hidden.

import type { VuriController } from "@/engine/controller/controller";
import type { FeedbackReport, ShareSummary as Share } from "@/engine/controller/feedback";

export type { FeedbackReport, Share };

export interface FeedbackOperations {
  feedbackCanSend: boolean;
  listShares(): Promise<Share[]>;
  revokeShare(token: string): Promise<void>;
  sendReport(report: FeedbackReport): Promise<void>;
  shareThread(threadId: string): Promise<string>;
}

export type MaybeFeedback = VuriController & Partial<FeedbackOperations>;

/** The operations, when the controller has them and its cloud client is ready; otherwise null. */
export function readyFeedback(vuri: MaybeFeedback): FeedbackOperations | null {
  const { feedbackCanSend, listShares, revokeShare, sendReport, shareThread } = vuri;
  if (feedbackCanSend !== true || !listShares || !revokeShare || !sendReport || !shareThread) return null;
  return { feedbackCanSend, listShares, revokeShare, sendReport, shareThread };
}
