// The signed-in account as the turns see it, and this device's id, read once at the start.

import type { Slice, SliceContext } from "./slice";
import type { AccountLink } from "./store-types";

export const SIGNED_OUT: AccountLink = { enabled: false, signedIn: false, assistantName: null, getToken: async () => null };

export function accountSlice(ctx: SliceContext, initial: AccountLink) {
  let getToken = initial.getToken;
  let userId = initial.userId ?? null;

  const operations = {
    setAccount: (account: AccountLink): void => {
      getToken = account.getToken;
      userId = account.userId ?? null;
      const { enabled, signedIn, assistantName } = account;
      const now = ctx.state().account;
      if (now.enabled !== enabled || now.signedIn !== signedIn || now.assistantName !== assistantName) {
        ctx.commit({ account: { enabled, signedIn, assistantName } });
      }
    },
  };

  return {
    operations,
    /** The account's current token source; a turn keeps the one it started with. */
    tokenSource: (): (() => Promise<string | null>) => getToken,
    /** The signed-in user, when known. */
    userId: (): string | null => userId,
    start: () => {
      const load = ctx.deps.loadDeviceId;
      if (!load) return;
      load().then(
        (deviceId) => ctx.commit({ deviceId }),
        () => {},
      );
    },
  } satisfies Slice<typeof operations> & { tokenSource(): () => Promise<string | null>; userId(): string | null };
}
