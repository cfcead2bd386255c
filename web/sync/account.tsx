// The account behind the whole application: the backend client made once at page load, its
// authentication client, the state every view reads through `useAccount`, the start of an OAuth sign-in,
// and authenticated backend clients for the address in the settings.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { invoke, isDesktopShell } from "@/bridge/host";
import { AuthClient, type AuthState } from "./backend-auth";
import { BackendClient, actionRef, mutationRef, queryRef } from "./backend-client";
import { DEFAULT_CLOUD_URL, backendClientAddress, missingCloudAddressMessage } from "./cloud-config";
import {
  AccountContext,
  AuthClientContext,
  clearOAuthProvider,
  readOAuthProvider,
  useAccount,
  useAuthClient,
  writeOAuthProvider,
  type AccountState,
  type OAuthProvider,
} from "./account-context";
import { DeepLinkSignIn, SIGN_IN_LINK } from "./auth-deep-link";

export { useAccount, SIGNED_OUT_ACCOUNT, OAUTH_PROVIDER_KEY, type AccountState } from "./account-context";

let pageAuth: AuthClient | null | undefined;

/** The page's authentication client, made on first use from the default cloud endpoint; null without one. */
export function pageAuthClient(): AuthClient | null {
  if (pageAuth === undefined) {
    const address = backendClientAddress(DEFAULT_CLOUD_URL);
    pageAuth = address ? new AuthClient(new BackendClient(address)) : null;
  }
  return pageAuth;
}

// In a plain browser the provider sends the user back to this page with "?code=…"; the desktop shell gets
// the deep link instead, which `DeepLinkSignIn` handles.
function useReturningCodeInBrowser(auth: AuthClient | null) {
  useEffect(() => {
    if (!auth || isDesktopShell() || typeof window === "undefined") return;
    const address = new URL(window.location.href);
    const code = address.searchParams.get("code");
    const provider = readOAuthProvider();
    if (!code || !provider) return;
    address.searchParams.delete("code");
    address.searchParams.delete("state");
    window.history.replaceState(window.history.state, "", address.toString());
    auth
      .signIn(provider, { code })
      .then(() => clearOAuthProvider())
      .catch(() => toast.error("Sign-in could not be completed. Please try again."));
  }, [auth]);
}

/**
 * With a backend client, provides its authentication client and the account around the children; without
 * one, renders them bare (every reader then sees the signed-out account).
 */
export function CloudAuthProvider({ children, auth = pageAuthClient() }: { children: ReactNode; auth?: AuthClient | null }) {
  useReturningCodeInBrowser(auth);
  if (!auth) return <>{children}</>;
  return (
    <AuthClientContext.Provider value={auth}>
      <AccountProvider>{children}</AccountProvider>
    </AuthClientContext.Provider>
  );
}

interface Profile {
  userId: string | null;
  email: string | null;
  displayName: string | null;
  assistantName: string | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : null);

function profileOf(value: unknown): Profile {
  const v = (value ?? {}) as Record<string, unknown>;
  return { userId: text(v.userId), email: text(v.email), displayName: text(v.displayName), assistantName: text(v.assistantName) };
}

const USERS_ME = queryRef("users:me");
const SET_NAME = mutationRef("users:setName");
const SET_ASSISTANT_NAME = mutationRef("users:setAssistantName");
const DELETE_ACCOUNT = actionRef("account:deleteAccount");

export function AccountProvider({ children }: { children: ReactNode }) {
  const auth = useAuthClient();
  if (!auth) throw new Error("AccountProvider needs CloudAuthProvider around it.");
  const [state, setState] = useState<AuthState>(auth.state);
  const [profile, setProfile] = useState<Profile | null>(null);

  useEffect(() => {
    const stop = auth.subscribe(setState);
    setState(auth.state);
    void auth.load();
    return stop;
  }, [auth]);

  useEffect(() => {
    if (!state.signedIn) {
      setProfile(null);
      return;
    }
    // Failed polls are retried by the client; the profile stays unknown meanwhile.
    return auth.client.onUpdate(USERS_ME, {}, (value) => setProfile(profileOf(value)), () => undefined);
  }, [auth, state.signedIn]);

  const account = useMemo<AccountState>(
    () => ({
      enabled: true,
      loaded: state.loaded,
      signedIn: state.signedIn,
      offline: state.offline,
      profileLoaded: profile !== null,
      userId: profile?.userId ?? null,
      email: profile?.email ?? null,
      displayName: profile?.displayName ?? null,
      assistantName: profile?.assistantName ?? null,
      setDisplayName: async (name) => {
        await auth.client.mutation(SET_NAME, { name });
      },
      setAssistantName: async (name) => {
        await auth.client.mutation(SET_ASSISTANT_NAME, { name });
      },
      getToken: () => auth.getToken(),
      signOut: () => auth.signOut(),
      deleteAccount: async () => {
        await auth.client.action(DELETE_ACCOUNT, {});
        await auth.signOut();
      },
    }),
    [auth, state, profile],
  );

  return (
    <AccountContext.Provider value={account}>
      <DeepLinkSignIn />
      {children}
    </AccountContext.Provider>
  );
}

/** Starts an OAuth sign-in: the provider's page opens in the system browser (in a plain browser, here). */
export function useStartSignIn(): (provider: OAuthProvider) => Promise<void> {
  const auth = useAuthClient();
  return useCallback(
    async (provider: OAuthProvider) => {
      if (!auth) throw new Error("Sign-in is unavailable");
      writeOAuthProvider(provider);
      const desktop = isDesktopShell();
      const { redirect } = await auth.signIn(provider, { redirectTo: desktop ? SIGN_IN_LINK : window.location.origin });
      if (!redirect) throw new Error("Missing OAuth URL");
      if (desktop) await invoke<null>("plugin:opener|open_url", { url: redirect });
      else window.location.assign(redirect);
    },
    [auth],
  );
}

export interface CloudClientHandle {
  /** The settings' cloud URL maps to a backend address and the user is signed in. */
  ready: boolean;
  /** An authenticated backend client for that address. */
  client(): Promise<BackendClient>;
}

/** Backend clients for the settings' cloud URL, one per address, carrying the current token at every call. */
export function useCloudClient(settings: { cloudUrl: string }): CloudClientHandle {
  const account = useAccount();
  const address = backendClientAddress(settings.cloudUrl);
  const kept = useRef<BackendClient | null>(null);
  const getToken = useRef(account.getToken);
  getToken.current = account.getToken;

  const client = useCallback(async () => {
    if (address === null) throw new Error(missingCloudAddressMessage());
    const token = await getToken.current();
    if (!token) throw new Error("Sign in first.");
    if (kept.current?.address !== address) kept.current = new BackendClient(address);
    kept.current.setAuth(token);
    return kept.current;
  }, [address]);

  const ready = address !== null && account.enabled && account.signedIn;
  return useMemo(() => ({ ready, client }), [ready, client]);
}
