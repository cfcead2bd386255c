import { DownloadIcon } from "lucide-react";
import { Button } from "@/kit/button";
import { useImageSource } from "@/kit/use-image-source";
import { imageDownloadName } from "./download-name";
import type { ViewedImage } from "./image-viewer";

export function GeneratedImage({
  blobId,
  dataUrl,
  prompt,
  getBlob,
  onOpen,
}: {
  blobId?: string;
  dataUrl?: string;
  prompt: string;
  getBlob(id: string): Promise<string | undefined>;
  onOpen(image: ViewedImage): void;
}) {
  const src = useImageSource(blobId, dataUrl, getBlob);
  if (!src) {
    return <div data-slot="image-placeholder" aria-hidden className="aspect-square w-full max-w-96 animate-pulse rounded-xl bg-muted" />;
  }
  const downloadName = imageDownloadName(prompt);
  return (
    <div className="group/image relative w-fit max-w-96">
      <button
        type="button"
        aria-label={`Enlarge image: ${prompt}`}
        onClick={() => onOpen({ src, alt: prompt, downloadName })}
        className="block overflow-hidden rounded-xl"
      >
        <img src={src} alt={prompt} className="block w-full max-w-96 rounded-xl" />
      </button>
      <Button
        asChild
        variant="secondary"
        size="icon-sm"
        aria-label="Download image"
        className="absolute top-2 right-2 opacity-0 group-hover/image:opacity-100 focus-visible:opacity-100"
      >
        <a href={src} download={downloadName}>
          <DownloadIcon />
        </a>
      </Button>
    </div>
  );
}
