// Completes an OAuth sign-in when the system browser hands the application its link back
// ("vedadav-desktop://auth?code=…"). The link can arrive twice, through the event and through the plugin's
// record of the link that started the application; one completion runs at a time, and removing the
// stored provider afterwards makes a second delivery do nothing.

import { useEffect, useRef } from "react";
import { toast } from "sonner";
import { invoke, isDesktopShell, listen, type UnlistenFn } from "@/bridge/host";
import { clearOAuthProvider, readOAuthProvider, useAuthClient } from "./account-context";

export const DEEP_LINK_EVENT = "deep-link://new-url";
export const SIGN_IN_LINK = "vedadav-desktop://auth";

function urlsOf(payload: unknown): string[] {
  if (typeof payload === "string") return [payload];
  return Array.isArray(payload) ? payload.filter((url): url is string => typeof url === "string") : [];
}

export function DeepLinkSignIn() {
  const auth = useAuthClient();
  const completing = useRef(false);

  useEffect(() => {
    if (!auth || !isDesktopShell()) return;
    let mounted = true;
    let unlisten: UnlistenFn | null = null;

    const handle = (urls: string[]) => {
      for (const text of urls) {
        let url: URL;
        try {
          url = new URL(text);
        } catch {
          continue;
        }
        if (url.protocol !== "vedadav-desktop:" || url.hostname !== "auth") continue;
        const provider = readOAuthProvider();
        const code = url.searchParams.get("code");
        if (!provider || !code || completing.current) continue;
        completing.current = true;
        auth
          .signIn(provider, { code })
          .then(() => clearOAuthProvider())
          .catch(() => toast.error("Sign-in could not be completed. Please try again."))
          .finally(() => {
            completing.current = false;
          });
      }
    };

    (async () => {
      const stop = await listen<unknown>(DEEP_LINK_EVENT, (event) => handle(urlsOf(event.payload)));
      if (!mounted) {
        stop();
        return;
      }
      unlisten = stop;
      const current = await invoke<unknown>("plugin:deep-link|get_current");
      if (mounted) handle(urlsOf(current));
    })().catch(() => {
      if (mounted) toast.error("Could not listen for sign-in callbacks.");
    });

    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [auth]);

  return null;
}
