// Watching the account's sync head: a change of its answer means there are new operations to pull.

import { BackendClient } from "./backend-client";
import { backendClientAddress } from "./cloud-config";
import type { TokenGetter } from "./sync-session";

/** Calls onChange for every answer of "sync:head" after the first; answers the stop function. */
export function watchSyncHead(cloudUrl: string, getToken: TokenGetter, onChange: () => void, options: { fetch?: typeof fetch } = {}): () => void {
  const address = backendClientAddress(cloudUrl);
  if (!address) return () => {};
  const client = new BackendClient(address, { fetch: options.fetch });
  client.setAuth(async () => (await getToken()) ?? null);
  let first = true;
  const stop = client.onUpdate("sync:head", {}, () => {
    if (first) first = false;
    else onChange();
  });
  return () => {
    stop();
    client.close();
  };
}
