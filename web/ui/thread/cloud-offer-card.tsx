import { CloudIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import { chooseChatRoute } from "@/models/routing";
import { Button } from "@/kit/button";

/**
 * Whether to offer the cloud under the messages: this Mac runs the chat locally on a model the routing
 * thinks may fall short, and the chat has no cloud choice yet. A private chat never goes to the cloud, so
 * it is not offered there.
 */
export function offersCloud(vuri: Pick<VuriController, "device" | "active" | "isPrivate">): boolean {
  const route = chooseChatRoute(vuri.device);
  return route.kind === "local" && route.cloudCardRecommended && vuri.active !== null && vuri.active.cloud === undefined && !vuri.isPrivate;
}

export function CloudOfferCard({ onChoose }: { onChoose(mode: "cloud" | "local"): void }) {
  return (
    <div data-slot="cloud-offer-card" className="flex flex-col gap-3 rounded-xl border bg-card p-4 text-sm shadow-sm sm:flex-row sm:items-center">
      <CloudIcon aria-hidden className="size-5 shrink-0 text-muted-foreground" />
      <p className="flex-1">This request may need more than the on-device model can do.</p>
      <div className="flex gap-2">
        <Button type="button" size="sm" onClick={() => onChoose("cloud")}>
          Use cloud for this chat
        </Button>
        <Button type="button" size="sm" variant="outline" onClick={() => onChoose("local")}>
          Stay local
        </Button>
      </div>
    </div>
  );
}
