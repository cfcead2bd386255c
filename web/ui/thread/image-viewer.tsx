import { Dialog as DialogPrimitive } from "radix-ui";
import { DownloadIcon, XIcon } from "lucide-react";
import { Button } from "@/kit/button";

export interface ViewedImage {
  src: string;
  alt: string;
  downloadName?: string;
}

/** An image fitted to the whole window; a click anywhere but its two buttons closes it. */
export function ImageViewer({ image, onClose }: { image: ViewedImage | null; onClose(): void }) {
  return (
    <DialogPrimitive.Root open={image !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/80 backdrop-blur-sm" />
        <DialogPrimitive.Content
          aria-describedby={undefined}
          className="fixed inset-0 z-50 flex items-center justify-center p-12 outline-none"
          onClick={(event) => {
            if (!(event.target as HTMLElement).closest("button")) onClose();
          }}
        >
          <DialogPrimitive.Title className="sr-only">{image?.alt ?? ""}</DialogPrimitive.Title>
          {image ? <img src={image.src} alt={image.alt} className="max-h-full max-w-full rounded-lg object-contain" /> : null}
          <div className="absolute top-4 right-4 flex gap-2">
            {image?.downloadName ? (
              <Button asChild variant="secondary" size="icon-sm" aria-label="Download image">
                <a href={image.src} download={image.downloadName}>
                  <DownloadIcon />
                </a>
              </Button>
            ) : null}
            <Button type="button" variant="secondary" size="icon-sm" aria-label="Close" onClick={onClose}>
              <XIcon />
            </Button>
          </div>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
