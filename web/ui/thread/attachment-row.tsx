import { FileIcon, FolderIcon } from "lucide-react";
import type { Attachment } from "@/records/controller-types";
import type { ViewedImage } from "./image-viewer";
import { useImageSource } from "@/kit/use-image-source";

function AttachmentThumbnail({
  attachment,
  getBlob,
  onOpen,
}: {
  attachment: Attachment;
  getBlob(id: string): Promise<string | undefined>;
  onOpen(image: ViewedImage): void;
}) {
  const src = useImageSource(attachment.blobId, undefined, getBlob);
  if (!src) return <div aria-hidden className="size-24 animate-pulse rounded-lg bg-muted" />;
  return (
    <button
      type="button"
      aria-label={`Enlarge image: ${attachment.name}`}
      onClick={() => onOpen({ src, alt: attachment.name, downloadName: attachment.name })}
      className="overflow-hidden rounded-lg"
    >
      <img src={src} alt={attachment.name} className="block max-h-48 max-w-64 rounded-lg object-cover" />
    </button>
  );
}

export function AttachmentRow({
  attachments,
  getBlob,
  onOpen,
}: {
  attachments: Attachment[];
  getBlob(id: string): Promise<string | undefined>;
  onOpen(image: ViewedImage): void;
}) {
  return (
    <div className="flex flex-wrap justify-end gap-2">
      {attachments.map((attachment) =>
        attachment.kind === "image" && attachment.blobId ? (
          <AttachmentThumbnail key={attachment.id} attachment={attachment} getBlob={getBlob} onOpen={onOpen} />
        ) : (
          <span key={attachment.id} className="flex max-w-60 items-center gap-1.5 rounded-full border bg-muted/40 px-3 py-1 text-xs">
            {attachment.mediaType === "inode/directory" ? (
              <FolderIcon aria-hidden className="size-3.5 shrink-0" />
            ) : (
              <FileIcon aria-hidden className="size-3.5 shrink-0" />
            )}
            <span className="truncate">{attachment.name}</span>
          </span>
        ),
      )}
    </div>
  );
}
