import type { MouseEvent } from "react";
import { toast } from "sonner";
import { openExternal } from "@/bridge/open-external";

/** Opens a link outside the application; a refusal shows as a toast. */
export function openLinkOutside(href: string): void {
  openExternal(href).catch((error: unknown) => {
    toast.error(typeof error === "string" ? error : "The link could not be opened.");
  });
}

/** A click on a link that should leave the application: the opener takes it instead of the page. */
export function openLinkFromClick(event: MouseEvent<HTMLAnchorElement>, href: string) {
  event.preventDefault();
  openLinkOutside(href);
}
