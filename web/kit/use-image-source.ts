// A picture of a message or a reply, kept in the blob store by id (or given as a data URL), for an <img>.

import { useEffect, useState } from "react";

/** The image's data URL: given, or read by blob id; an answer for an id no longer shown is dropped. */
export function useImageSource(blobId: string | undefined, dataUrl: string | undefined, getBlob: (id: string) => Promise<string | undefined>) {
  const [loaded, setLoaded] = useState<{ blobId: string; url: string } | null>(null);
  useEffect(() => {
    if (blobId === undefined) return;
    let current = true;
    getBlob(blobId).then(
      (url) => {
        if (current && url) setLoaded({ blobId, url });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [blobId, getBlob]);
  if (dataUrl !== undefined) return dataUrl;
  return loaded && loaded.blobId === blobId ? loaded.url : undefined;
}
