// What "chats" shows while no chat is active, until the home view lands: the full composer with the
// home's sending rule (scheduling first, outside private chats and without attachments).

import type { VuriController } from "@/engine/controller/controller";
import type { Attachment } from "@/engine/controller/controller-types";
import { NoticeBanner } from "@/ui/thread/notice-banner";
import { Composer, type ComposerConnectors } from "./composer";
import { defaultComposerSlots, type ComposerSlots } from "./composer-slots";

export interface InterimHomeProps {
  vuri: VuriController;
  connectors: ComposerConnectors;
  onOpenApps(): void;
  draft: string;
  setDraft(text: string): void;
  scheduleFromChat(text: string): Promise<boolean>;
  slots?: ComposerSlots;
}

export function InterimHome({ vuri, scheduleFromChat, slots = defaultComposerSlots, ...props }: InterimHomeProps) {
  const send = async (text: string, attachments: Attachment[]) => {
    if (!vuri.isPrivate && attachments.length === 0 && (await scheduleFromChat(text))) return;
    await vuri.send(text, { attachments });
  };
  return (
    <div data-slot="interim-home" className="flex h-full flex-col items-center justify-center px-4">
      <div className="flex w-full max-w-3xl flex-col gap-2">
        {vuri.notice ? <NoticeBanner notice={vuri.notice} /> : null}
        <Composer vuri={vuri} {...props} onSend={send} slots={slots} />
      </div>
    </div>
  );
}
