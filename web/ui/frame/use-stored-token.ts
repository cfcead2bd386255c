// The access token read from the keychain before the controller is made, so neither the connectors'
// first refresh nor the first cloud call goes out without it. Null until the keychain has answered.

import { useEffect, useState } from "react";
import { readCloudToken, type TokenVault } from "@/engine/controller/cloud-token";

export function useStoredToken(vault: TokenVault | null): string | null {
  const [token, setToken] = useState<string | null>(vault ? null : "");
  useEffect(() => {
    if (!vault) return;
    let live = true;
    void readCloudToken(vault, (message, error) => console.warn(message, error)).then((value) => live && setToken(value));
    return () => {
      live = false;
    };
  }, [vault]);
  return token;
}
