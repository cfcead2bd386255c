// The account as the rest of the page sees it, and the authentication client it is built on. Kept apart
// from the providers so that the deep-link sign-in and the views can read them without a cycle.

import { createContext, useContext } from "react";
import type { AuthClient } from "./backend-auth";
import { pageStorage } from "@/records/storage";

export interface AccountState {
  /** A backend client exists (always, with the compiled default endpoint). */
  enabled: boolean;
  /** The authentication client has read its stored tokens. */
  loaded: boolean;
  /** The authentication client holds a session. */
  signedIn: boolean;
  /** The session couldn't be renewed for a passing fault; it is kept and renewal is tried again. */
  offline: boolean;
  /** The "users:me" answer has arrived. */
  profileLoaded: boolean;
  userId: string | null;
  email: string | null;
  displayName: string | null;
  assistantName: string | null;
  setDisplayName(name: string): Promise<void>;
  setAssistantName(name: string): Promise<void>;
  /** The current access token, or null. */
  getToken(): Promise<string | null>;
  signOut(): Promise<void>;
  deleteAccount(): Promise<void>;
}

/** The account where no backend is configured. */
export const SIGNED_OUT_ACCOUNT: AccountState = Object.freeze({
  enabled: false,
  loaded: true,
  signedIn: false,
  offline: false,
  profileLoaded: false,
  userId: null,
  email: null,
  displayName: null,
  assistantName: null,
  setDisplayName: async () => undefined,
  setAssistantName: async () => undefined,
  getToken: async () => null,
  signOut: async () => undefined,
  deleteAccount: async () => undefined,
});

export const AccountContext = createContext<AccountState>(SIGNED_OUT_ACCOUNT);
export const AuthClientContext = createContext<AuthClient | null>(null);

export function useAccount(): AccountState {
  return useContext(AccountContext);
}

/** The authentication client of the account, or null without a backend. */
export function useAuthClient(): AuthClient | null {
  return useContext(AuthClientContext);
}

/** Local-storage key of the provider ("apple" or "google") of an OAuth sign-in in flight. */
export const OAUTH_PROVIDER_KEY = "vuri.auth.oauthProvider";

export type OAuthProvider = "apple" | "google";

export function readOAuthProvider(): OAuthProvider | null {
  try {
    const stored = pageStorage()?.getItem(OAUTH_PROVIDER_KEY) ?? null;
    return stored === "apple" || stored === "google" ? stored : null;
  } catch {
    return null;
  }
}

export function writeOAuthProvider(provider: OAuthProvider): void {
  pageStorage()?.setItem(OAUTH_PROVIDER_KEY, provider);
}

export function clearOAuthProvider(): void {
  try {
    (pageStorage() as Pick<Storage, "removeItem"> | undefined)?.removeItem(OAUTH_PROVIDER_KEY);
  } catch {
    // Nothing stored can be left behind where storage is unavailable.
  }
}
