// The chips row: what the next message will use (private chat, image mode, web search, the cloud, picked
// files and photos, attached folders), each removable where the user can change it.

import type { ReactNode } from "react";
import { CloudIcon, FileIcon, FolderIcon, GlobeIcon, SparklesIcon, WindIcon, XIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import type { Attachment } from "@/records/controller-types";
import { formatAttachmentSize, isSupportedImageType } from "@/documents/attachments/file-kinds";
import { usePromptInputFiles } from "@/kit/prompt-input";
import { useImageSource } from "@/kit/use-image-source";
import { mergeClassNames } from "@/kit/utils";
import { webSearchActive } from "./web-search";

function Chip({ icon, label, detail, accent, onRemove }: { icon: ReactNode; label: string; detail?: string; accent?: boolean; onRemove?: () => void }) {
  return (
    <span
      data-slot="composer-chip"
      className={mergeClassNames(
        "inline-flex h-7 max-w-[15rem] items-center gap-1.5 rounded-full border px-2.5 text-xs",
        accent ? "border-primary/30 bg-primary/10 text-primary" : "bg-muted/60 text-foreground",
      )}
    >
      <span aria-hidden className="shrink-0 [&_svg]:size-3.5">
        {icon}
      </span>
      <span className="min-w-0 truncate">{label}</span>
      {detail ? <span className="shrink-0 text-muted-foreground">{detail}</span> : null}
      {onRemove ? (
        <button type="button" aria-label={`Remove ${label}`} onClick={onRemove} className="-mr-1 shrink-0 rounded-full p-0.5 hover:bg-foreground/10 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none">
          <XIcon className="size-3" />
        </button>
      ) : null}
    </span>
  );
}

function PhotoThumbnail({ name, url, onRemove }: { name: string; url: string | undefined; onRemove(): void }) {
  return (
    <span data-slot="composer-photo" className="group relative size-14 shrink-0 overflow-hidden rounded-lg border bg-muted">
      {url ? <img src={url} alt={name} className="size-full object-cover" /> : null}
      <button
        type="button"
        aria-label={`Remove ${name}`}
        onClick={onRemove}
        className="absolute top-0.5 right-0.5 rounded-full bg-background/90 p-0.5 opacity-0 shadow-sm group-hover:opacity-100 focus-visible:opacity-100 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
      >
        <XIcon className="size-3" />
      </button>
    </span>
  );
}

/** Files of a sent message that its edit sends again, each removable; photos are read from the blob store. */
export interface KeptAttachments {
  attachments: readonly Attachment[];
  getBlob(id: string): Promise<string | undefined>;
  onRemove(id: string): void;
}

/** A photo of the message being edited, read from the blob store. */
function KeptPhoto({ attachment, kept }: { attachment: Attachment; kept: KeptAttachments }) {
  const url = useImageSource(attachment.blobId, undefined, kept.getBlob);
  return <PhotoThumbnail name={attachment.name} url={url} onRemove={() => kept.onRemove(attachment.id)} />;
}

export interface ComposerChipsProps {
  vuri: VuriController;
  folders: readonly Attachment[];
  onRemoveFolder(id: string): void;
  kept?: KeptAttachments;
}

export function ComposerChips({ vuri, folders, onRemoveFolder, kept }: ComposerChipsProps) {
  const { files, remove } = usePromptInputFiles();
  const { isPrivate, imageMode, settings } = vuri;
  const chips: ReactNode[] = [];
  if (isPrivate) chips.push(<Chip key="private" icon={<WindIcon />} label="Private" accent onRemove={vuri.togglePrivate} />);
  if (imageMode) chips.push(<Chip key="image" icon={<SparklesIcon />} label="Create image" accent onRemove={() => vuri.setImageMode(false)} />);
  if (!isPrivate && !imageMode && webSearchActive(settings)) {
    chips.push(<Chip key="web" icon={<GlobeIcon />} label="Web search" onRemove={() => vuri.setSettings((s) => ({ ...s, webSearch: false }))} />);
  }
  if (vuri.chatUsesCloud && !imageMode) {
    const removable = vuri.route !== "cloud";
    chips.push(<Chip key="cloud" icon={<CloudIcon />} label="Cloud" onRemove={removable ? () => void vuri.setThreadCloud("local") : undefined} />);
  }
  for (const attachment of kept?.attachments ?? []) {
    chips.push(
      attachment.kind === "image" && attachment.blobId ? (
        <KeptPhoto key={attachment.id} attachment={attachment} kept={kept!} />
      ) : (
        <Chip key={attachment.id} icon={attachment.mediaType === "inode/directory" ? <FolderIcon /> : <FileIcon />} label={attachment.name} onRemove={() => kept!.onRemove(attachment.id)} />
      ),
    );
  }
  for (const file of files) {
    chips.push(
      isSupportedImageType(file.mediaType) ? (
        <PhotoThumbnail key={file.id} name={file.filename || "photo"} url={file.url} onRemove={() => remove(file.id)} />
      ) : (
        <Chip key={file.id} icon={<FileIcon />} label={file.filename || "file"} onRemove={() => remove(file.id)} />
      ),
    );
  }
  for (const folder of folders) {
    chips.push(<Chip key={folder.id} icon={<FolderIcon />} label={folder.name} detail={formatAttachmentSize(folder.bytes)} onRemove={() => onRemoveFolder(folder.id)} />);
  }
  if (chips.length === 0) return null;
  return (
    <div data-slot="composer-chips" className="flex w-full flex-wrap items-center gap-1.5 px-3 pt-2.5">
      {chips}
    </div>
  );
}
