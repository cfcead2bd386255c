// The chat input: the text field with its keys, the options menu, the chips, the quote preview, the send
// and stop button and the hint line, in the thread view's one-row layout or the home's taller one.
// Dictation and the voice conversation button plug in through the composer slots when offered.

import { useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { ArrowUpIcon, SquareIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import type { Attachment, Quote } from "@/records/controller-types";
import { isDesktopShell } from "@/bridge/host";
import { BorderBeam } from "@/ui/effects/border-beam";
import {
  PromptInput,
  PromptInputSubmit,
  PromptInputTextarea,
  usePromptInputFiles,
  type PromptInputMessage,
  type PromptInputSubmitOutcome,
} from "@/kit/prompt-input";
import { mergeClassNames } from "@/kit/utils";
import { nextPlaceholder, pickPrompt } from "@/ui/prompts/placeholders";
import { ComposerChips, type KeptAttachments } from "./composer-chips";
import { ComposerOptionsMenu, type ComposerConnectors } from "./composer-options-menu";
import { defaultComposerSlots, type ComposerSlots } from "./composer-slots";
import { composerHint, composerPlaceholder } from "./composer-text";
import { FolderPicker, useFolderAttachments } from "./folder-picker";
import { QuotePreview } from "./quote-preview";
import { holdSkippedNotice, useSkippedNotice } from "./skipped-notice";

export type { ComposerConnectors } from "./composer-options-menu";

export const MAX_UPLOAD_BYTES = 10 * 1024 * 1024;

export interface ComposerProps {
  vuri: VuriController;
  connectors: ComposerConnectors;
  onOpenApps(): void;
  draft: string;
  setDraft(text: string): void;
  onSend(text: string, attachments: Attachment[]): void | Promise<void>;
  editing?: boolean;
  compact?: boolean;
  quote?: Quote | null;
  onClearQuote?: () => void;
  kept?: KeptAttachments;
  slots?: ComposerSlots;
}

export function unreadableNotice(names: readonly string[]): string {
  return `Couldn't read ${names.join(", ")}. Try a text file, Office document, photo, or an unlocked PDF with selectable text.`;
}

export function Composer(props: ComposerProps) {
  const { vuri, draft, setDraft, quote = null, onClearQuote, compact = false, kept, slots = defaultComposerSlots } = props;
  const imageMode = vuri.imageMode;
  const folders = useFolderAttachments(vuri.setNotice);
  useSkippedNotice(vuri);

  // Only files this submit read leave the form: a submit that sends nothing keeps them for the next one.
  const submit = async (message: PromptInputMessage): Promise<PromptInputSubmitOutcome> => {
    const nothingUsed = { used: [] };
    if (vuri.streaming) return nothingUsed;
    slots.stopDictation?.();
    if (imageMode) {
      if (draft.trim() === "") return nothingUsed;
      setDraft("");
      void vuri.generateImage(draft);
      return nothingUsed;
    }
    const attached = [...(kept?.attachments ?? []), ...folders.list];
    const hasQuote = quote !== null;
    if (draft.trim() === "" && message.files.length === 0 && attached.length === 0 && !hasQuote) return nothingUsed;
    let read: Attachment[] = [];
    let skipped: string[] = [];
    if (message.files.length > 0) {
      const result = await slots.readFiles(message.files);
      read = result.attachments;
      skipped = result.skipped;
      if (skipped.length > 0) vuri.setNotice(unreadableNotice(skipped));
    }
    const used = { used: message.files.map((file) => file.id) };
    if (draft.trim() === "" && read.length === 0 && attached.length === 0 && !hasQuote) return used;
    setDraft("");
    folders.clear();
    holdSkippedNotice(skipped.length > 0 ? unreadableNotice(skipped) : null);
    try {
      await props.onSend(draft, [...attached, ...read]);
    } finally {
      // A send that never started a turn leaves its own notice standing.
      holdSkippedNotice(null);
    }
    return used;
  };

  return (
    <div data-slot="composer" data-layout={compact ? "compact" : "full"} className="w-full">
      {quote && !imageMode && onClearQuote ? <QuotePreview quote={quote} onClear={onClearQuote} /> : null}
      <PromptInput
        onSubmit={submit}
        maxFileSize={MAX_UPLOAD_BYTES}
        onError={(error) => {
          if (error.code === "max_file_size") vuri.setNotice("Files must be under 10 MB.");
        }}
        className="relative rounded-2xl [&>[data-slot=input-group]]:h-auto [&>[data-slot=input-group]]:flex-col [&>[data-slot=input-group]]:rounded-2xl [&>[data-slot=input-group]]:bg-background"
      >
        <ComposerBody {...props} slots={slots} folders={folders} />
      </PromptInput>
      <FolderPicker inputRef={folders.inputRef} onPicked={folders.add} />
      <p className="mt-2 text-center text-xs text-muted-foreground">{composerHint({ imageMode, streaming: vuri.streaming })}</p>
    </div>
  );
}

type FolderState = ReturnType<typeof useFolderAttachments>;

function ComposerBody({ vuri, connectors, onOpenApps, draft, setDraft, editing = false, compact = false, quote = null, kept, slots = defaultComposerSlots, folders }: ComposerProps & { folders: FolderState }) {
  const files = usePromptInputFiles();
  const field = useRef<HTMLTextAreaElement | null>(null);
  const [composing, setComposing] = useState(false);
  const { imageMode, streaming, isPrivate } = vuri;
  const slotProps = { vuri, draft, setDraft };

  const keptCount = kept?.attachments.length ?? 0;
  const canSend = draft.trim() !== "" || (!imageMode && (quote !== null || files.files.length > 0 || folders.list.length > 0 || keptCount > 0));

  const select = (start: number, end: number) => {
    const element = field.current;
    if (!element) return;
    element.focus();
    element.setSelectionRange(start, end);
  };

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const typing = composing || event.nativeEvent.isComposing;
    if (event.key === "Tab" && !event.metaKey && !event.ctrlKey && !event.altKey && !typing) {
      const element = event.currentTarget;
      const range = nextPlaceholder(draft, event.shiftKey ? element.selectionStart : element.selectionEnd, event.shiftKey);
      if (range) {
        event.preventDefault();
        element.setSelectionRange(range.start, range.end);
      }
      return;
    }
    if (event.key !== "Enter" || !(event.metaKey || event.ctrlKey)) return;
    if (!streaming || imageMode || typing) return;
    // While a reply streams the chord queues the text; the picked files and the quote stay for later.
    event.preventDefault();
    if (draft.trim() !== "") {
      vuri.enqueue(draft);
      setDraft("");
    }
  };

  const pickedPrompt = (text: string) => {
    const picked = pickPrompt(text);
    setDraft(picked.value);
    // The draft renders first; then the field shows the text with its first placeholder selected.
    requestAnimationFrame(() => select(picked.selectStart, picked.selectEnd));
  };

  const { DictationButton, VoiceButton } = slots;
  const sendOnly = imageMode || streaming || isPrivate || VoiceButton === null;
  const sendButton = (
    <PromptInputSubmit
      status={streaming ? "streaming" : "ready"}
      onStop={vuri.stop}
      disabled={!streaming && !canSend}
      size="icon-sm"
      className="rounded-full"
    >
      {streaming ? <SquareIcon className="size-3.5 fill-current" /> : <ArrowUpIcon className="size-4" />}
    </PromptInputSubmit>
  );
  const rightButtons = (
    <div className="flex shrink-0 items-center gap-1">
      {DictationButton && !streaming && (!isPrivate || isDesktopShell()) ? <DictationButton {...slotProps} /> : null}
      {sendOnly ? sendButton : canSend ? (
        <>
          <VoiceButton {...slotProps} prominent={false} />
          {sendButton}
        </>
      ) : (
        <VoiceButton {...slotProps} prominent />
      )}
    </div>
  );
  const textField = (
    <PromptInputTextarea
      ref={field}
      autoFocus
      value={draft}
      onChange={(event: ChangeEvent<HTMLTextAreaElement>) => setDraft(event.currentTarget.value)}
      onKeyDown={keyDown}
      onCompositionStart={() => setComposing(true)}
      onCompositionEnd={() => setComposing(false)}
      placeholder={composerPlaceholder({ imageMode, editing, streaming, assistantName: vuri.assistantName })}
      aria-label="Message"
      // In the taller layout the field stands in a column: a flex basis of its own would take the place of the
      // height that follows its text where the engine cannot size fields to their content.
      className={mergeClassNames(compact ? "min-h-9 max-h-48 py-2" : "min-h-20 max-h-48 basis-auto", "px-3")}
    />
  );
  const options = (
    <ComposerOptionsMenu
      vuri={vuri}
      connectors={connectors}
      onOpenApps={onOpenApps}
      onAddFiles={files.openFileDialog}
      onAddFolder={folders.open}
      onPickPrompt={pickedPrompt}
    />
  );

  return (
    <>
      {streaming ? (
        <BorderBeam size={90} duration={4} colorFrom="var(--primary)" colorTo="color-mix(in oklch, var(--primary) 20%, transparent)" />
      ) : null}
      <ComposerChips vuri={vuri} folders={folders.list} onRemoveFolder={folders.remove} {...(kept ? { kept } : {})} />
      {compact ? (
        <div className="flex w-full items-end gap-1 px-2 py-1.5">
          {options}
          {textField}
          {rightButtons}
        </div>
      ) : (
        <>
          {textField}
          <div className="flex w-full items-center justify-between gap-1 px-2 pb-2">
            <div className="flex items-center gap-1">{options}</div>
            {rightButtons}
          </div>
        </>
      )}
    </>
  );
}
