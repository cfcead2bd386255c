// The pages this account published: asked for once when shown, each with its link and a way to stop sharing.

import { useCallback, useEffect, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/kit/button";
import type { FeedbackOperations, Share } from "./feedback-operations";
import { shareLink } from "./settings-rules";

export function SharedPagesList({ feedback, cloudUrl }: { feedback: FeedbackOperations; cloudUrl: string }) {
  const [shares, setShares] = useState<Share[] | null>(null);
  const load = useCallback(() => {
    feedback.listShares().then(
      (list) => setShares(Array.isArray(list) ? list : []),
      () => setShares([]),
    );
  }, [feedback]);
  useEffect(load, [load]);

  if (shares === null) return <p className="text-sm text-muted-foreground">Loading…</p>;
  if (shares.length === 0) return <p className="text-sm text-muted-foreground">Nothing is shared. Use “Share as a web page” on a chat or an answer.</p>;

  const copy = async (share: Share) => {
    await navigator.clipboard.writeText(shareLink(cloudUrl, share.token));
    toast("Link copied");
  };
  const stop = async (share: Share) => {
    try {
      await feedback.revokeShare(share.token);
      toast("Stopped sharing");
      load();
    } catch {
      toast.error("Couldn't stop sharing. Try again.");
    }
  };
  return (
    <ul aria-label="Shared pages" className="divide-y rounded-lg border">
      {shares.map((share) => (
        <li key={share.token} className="flex items-center gap-2 px-3 py-2 text-sm">
          <span className="min-w-0 flex-1 truncate">
            {share.title}
            <span className="text-muted-foreground"> · {new Date(share.createdAt).toLocaleDateString()}</span>
          </span>
          <Button variant="outline" size="sm" onClick={() => void copy(share)}>
            Copy link
          </Button>
          <Button variant="ghost" size="sm" onClick={() => void stop(share)}>
            Stop sharing
          </Button>
        </li>
      ))}
    </ul>
  );
}
