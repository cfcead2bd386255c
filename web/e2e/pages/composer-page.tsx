// A test page: the chat screen with the composer as the app builds it (options menu, chips, prompt library,
// files read through the attachment readers into the page's blob store, selection reply), on a real
// controller talking to the chat server stand-in named in the address (?llama=BASE_URL), with the messages'
// own action bar.

import { useState, useSyncExternalStore } from "react";
import { CloudConsent } from "@/engine/controller/consent";
import { controllerOf, VuriStore } from "@/engine/controller/controller";
import { MemoryStore } from "@/records/storage";
import { getBlob, putBlob } from "@/engine/images/blob-store";
import { prepareImageForUpload } from "@/documents/attachments/prepare-image";
import { readComposerFiles } from "@/ui/composer/composer-files";
import { defaultComposerSlots } from "@/ui/composer/composer-slots";
import { Composer } from "@/ui/composer/composer";
import { NoticeBanner } from "@/ui/thread/notice-banner";
import type { Attachment } from "@/records/controller-types";
import type { PromptInputFile } from "@/kit/prompt-input";
import { asksForInteractiveAnswer } from "@/ui/prompts/interactive-answer";
import { MessageActionBar } from "@/ui/thread/message-action-bar";
import { SelectionReply } from "@/ui/thread/selection-reply";
import { threadSlots } from "@/ui/thread/thread-slots";
import { ThreadView } from "@/ui/thread/thread-view";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const store = new MemoryStore();
store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: params.get("llama") ?? "", memoryEnabled: false }));
store.setItem("vuri:memoryGB", JSON.stringify(16));

const clock = Date.UTC(2026, 0, 5, 9, 0, 0);
const consent = new CloudConsent(new MemoryStore(), () => clock);
const vuriStore = new VuriStore({ store, isDesktopShell: () => false, consent, tools: () => [], now: () => clock, timeZone: "UTC", asksForInteractiveAnswer });
vuriStore.start();

const readFiles = (files: PromptInputFile[]) => readComposerFiles(files, putBlob);
const slots = threadSlots({ SelectionReply, MessageActionBar, asksForInteractiveAnswer, getBlob, composer: { ...defaultComposerSlots, readFiles } });
const connectors = { ready: false };

/** What the test reads and steers from outside. */
Object.assign(window, {
  __vuri: vuriStore,
  __controller: () => controllerOf(vuriStore, vuriStore.getView()),
  __prepareImage: prepareImageForUpload,
  __readFiles: readFiles,
});

// No chat open: the composer alone, sending what it is given (the home view around it is tested on its own).
function StartComposer({ vuri, ...props }: Omit<Parameters<typeof Composer>[0], "onSend" | "slots">) {
  const send = async (text: string, attachments: Attachment[]) => {
    await vuri.send(text, { attachments });
  };
  return (
    <div data-slot="start-composer" className="flex h-full flex-col items-center justify-center px-4">
      <div className="flex w-full max-w-3xl flex-col gap-2">
        {vuri.notice ? <NoticeBanner notice={vuri.notice} /> : null}
        <Composer vuri={vuri} {...props} onSend={send} slots={slots.composer} />
      </div>
    </div>
  );
}

function Page() {
  const view = useSyncExternalStore(vuriStore.subscribe, vuriStore.getView);
  const vuri = controllerOf(vuriStore, view);
  const [draft, setDraft] = useState("");
  const common = { vuri, connectors, onOpenApps: () => {}, draft, setDraft, scheduleFromChat: async () => false };
  return (
    <main className="h-screen">
      {vuri.active ? <ThreadView {...common} onOpenArtifacts={() => {}} slots={slots} /> : <StartComposer {...common} />}
    </main>
  );
}

mountTestPage(<Page />, { strict: true });
