// Rows of a made-up chat, as the thread view draws them (messages, their action bars, the reply's Markdown),
// for the app's warm-up to draw once out of sight: the first chat opened after launch then runs code that
// has run before, not code the page meets for the first time.

import { useMemo } from "react";
import type { Message } from "@/records/controller-types";
import { MessageActionBar } from "./message-action-bar";
import { MessageView, placeInThread, type MessageActions } from "./message-view";
import { threadSlots } from "./thread-slots";

const SLOTS = threadSlots({ MessageActionBar });

const ACTIONS: MessageActions = {
  slots: () => SLOTS,
  // The rows fade in, as those of a chat just opened do.
  appears: () => true,
  openImage: () => {},
  rate: () => {},
  retry: () => {},
  edit: () => {},
  save: () => {},
  share: () => {},
  sendText: () => {},
  runOnCloud: () => {},
  saveWidget: () => false,
};

export function ThreadRowsWarmUp({ reply }: { reply: string }) {
  const messages = useMemo<Message[]>(
    () => [
      { id: "warm-up-q1", role: "user", text: "An earlier question", createdAt: 0 },
      { id: "warm-up-a1", role: "assistant", text: "An earlier *answer*.", createdAt: 1, label: "on-device" },
      { id: "warm-up-q2", role: "user", text: "A question", createdAt: 2 },
      { id: "warm-up-a2", role: "assistant", text: reply, createdAt: 3, label: "on-device" },
    ],
    [reply],
  );
  return (
    <div className="flex flex-col">
      {messages.map((message, index) => (
        <div key={message.id} className={index > 0 ? "flex flex-col pt-6" : "flex flex-col"}>
          <MessageView
            {...placeInThread(messages, index)}
            live={false}
            streaming={false}
            isPrivate={false}
            approvalPending={false}
            questionPending={false}
            canShare
            actions={ACTIONS}
          />
        </div>
      ))}
    </div>
  );
}
