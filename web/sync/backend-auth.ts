// The authentication client of the backend: signs in (e-mail code, or OAuth through the system browser with
// a verifier that proves the returning code belongs to this sign-in), keeps the session's tokens in the
// page's store, refreshes the access token before it runs out, and signs out. It puts its token on the backend
// client it is given, so every call and subscription of that client is made as the signed-in user.
//
// Stored under "vuri:auth" ({address, token, refreshToken, expiresAt}, ignored when it belongs to another
// backend address) and "vuri:authVerifier" (the verifier of an OAuth sign-in in flight).

import { sha256 } from "@noble/hashes/sha2.js";
import { type BackendClient, BackendError } from "./backend-client";
import { toBase64Url } from "./base64url";
import { pageStorage } from "@/records/storage";

export const AUTH_STORAGE_KEY = "vuri:auth";
export const AUTH_VERIFIER_KEY = "vuri:authVerifier";

/** Refresh this long before the access token runs out. */
const REFRESH_MARGIN_MS = 60_000;
/** A renewal that has not been answered by then counts as a passing fault. */
const RENEWAL_TIMEOUT_MS = 20_000;
/** Pause before the n-th renewal tried again after a passing fault (n from 1). */
const renewalRetryDelayMs = (failures: number) => Math.min(60_000, 1_000 * 2 ** Math.min(failures - 1, 6));

export type SignInProvider = "email-code" | "apple" | "google";

export interface AuthTokens {
  token: string;
  refreshToken: string;
  expiresAt: number;
}

export interface AuthState {
  /** The stored tokens have been read (and refreshed when needed). */
  loaded: boolean;
  /** A session is held. */
  signedIn: boolean;
  /** The last renewal couldn't reach the backend; the session is kept and renewal is tried again. */
  offline: boolean;
}

export interface SignInResult {
  /** True when the sign-in is complete. */
  signingIn: boolean;
  /** For an OAuth start: where the user authorises the sign-in. */
  redirect?: string;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface AuthClientOptions {
  storage?: KeyValueStorage;
  now?: () => number;
  random?: (length: number) => Uint8Array;
  renewalTimeoutMs?: number;
  retryDelayMs?: (failures: number) => number;
}

interface StoredSession extends AuthTokens {
  address: string;
}

function isTokens(value: unknown): value is AuthTokens {
  const v = value as AuthTokens | null;
  return !!v && typeof v.token === "string" && typeof v.refreshToken === "string" && typeof v.expiresAt === "number";
}

/**
 * Whether a failed renewal is the backend refusing the refresh token: its own error answer to the sign-in
 * call, or 401/403. Anything else (a proxy's 502 page, a captive portal's page, a 5xx, 429, no connection,
 * a time-out) passes, and the session stays.
 */
export function refusesSession(error: unknown): boolean {
  if (!(error instanceof BackendError) || error.status === null) return false;
  if (error.status === 401 || error.status === 403) return true;
  return error.answered && error.status < 500 && error.status !== 408 && error.status !== 429;
}

/** The backend answers how long the token lasts; the end is kept in this device's own clock. */
function receivedTokens(value: unknown, now: number): AuthTokens | null {
  const v = value as { token?: unknown; refreshToken?: unknown; expiresIn?: unknown } | null;
  if (!v || typeof v.token !== "string" || typeof v.refreshToken !== "string" || typeof v.expiresIn !== "number") return null;
  return { token: v.token, refreshToken: v.refreshToken, expiresAt: now + v.expiresIn };
}

// The page's store: the host's inside the desktop shell, local storage in a browser.
function browserStorage(): KeyValueStorage | undefined {
  const store = pageStorage() as Partial<KeyValueStorage> | undefined;
  return store?.getItem && store.setItem && store.removeItem ? (store as KeyValueStorage) : undefined;
}

/** Keeps values in memory where the page has no local storage (tests, a blocked storage). */
export function memoryStorage(): KeyValueStorage {
  const values = new Map<string, string>();
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
}

export class AuthClient {
  readonly client: BackendClient;
  private readonly storage: KeyValueStorage;
  private readonly now: () => number;
  private readonly random: (length: number) => Uint8Array;
  private session: AuthTokens | null = null;
  private readonly renewalTimeoutMs: number;
  private readonly retryDelayMs: (failures: number) => number;
  private current: AuthState = { loaded: false, signedIn: false, offline: false };
  private failedRenewals = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<(state: AuthState) => void>();
  private refreshing: Promise<string | null> | null = null;
  private loading: Promise<void> | null = null;

  constructor(client: BackendClient, options: AuthClientOptions = {}) {
    this.client = client;
    this.storage = options.storage ?? browserStorage() ?? memoryStorage();
    this.now = options.now ?? Date.now;
    this.random = options.random ?? ((length) => crypto.getRandomValues(new Uint8Array(length)));
    this.renewalTimeoutMs = options.renewalTimeoutMs ?? RENEWAL_TIMEOUT_MS;
    this.retryDelayMs = options.retryDelayMs ?? renewalRetryDelayMs;
    client.setAuth(() => this.getToken());
  }

  get state(): AuthState {
    return this.current;
  }

  /** Calls listener on every change of the state; answers the function that stops it. */
  subscribe(listener: (state: AuthState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private setState(next: AuthState): void {
    if (next.loaded === this.current.loaded && next.signedIn === this.current.signedIn && next.offline === this.current.offline) return;
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
  }

  private store(tokens: AuthTokens | null): void {
    const changed = (this.session === null) !== (tokens === null) || this.session?.token !== tokens?.token;
    this.session = tokens;
    this.stopRetrying();
    if (tokens) {
      const stored: StoredSession = { address: this.client.address, ...tokens };
      this.storage.setItem(AUTH_STORAGE_KEY, JSON.stringify(stored));
    } else {
      this.storage.removeItem(AUTH_STORAGE_KEY);
    }
    this.setState({ loaded: this.current.loaded, signedIn: tokens !== null, offline: false });
    if (changed) this.client.setAuth(() => this.getToken()); // subscriptions ask again as the new user
  }

  /**
   * Reads the stored session once: a session found counts as signed in at once, so the shell paints without
   * waiting for the network, and is renewed in the background. Calls made meanwhile wait for the renewal and
   * carry the renewed token; a session the backend no longer knows (ended elsewhere, or a backend that forgot
   * it) then reads as signed out and no call ever carries it. A passing fault keeps the stored session (see
   * `refresh`). The promise ends with the renewal.
   */
  load(): Promise<void> {
    this.loading ??= (async () => {
      let stored: unknown = null;
      try {
        stored = JSON.parse(this.storage.getItem(AUTH_STORAGE_KEY) ?? "null");
      } catch {
        stored = null;
      }
      if (isTokens(stored) && (stored as StoredSession).address === this.client.address) {
        this.session = { token: stored.token, refreshToken: stored.refreshToken, expiresAt: stored.expiresAt };
        const renewal = this.renew(this.session);
        this.setState({ loaded: true, signedIn: true, offline: false });
        await renewal;
        return;
      }
      this.setState({ loaded: true, signedIn: this.session !== null, offline: false });
    })();
    return this.loading;
  }

  /** The current access token without refreshing, or null. */
  currentToken(): string | null {
    return this.session?.token ?? null;
  }

  /**
   * The access token, refreshed first when it is about to run out; null when signed out. While a renewal
   * runs (at load, or one already asked for), answers what that renewal leaves.
   */
  async getToken(): Promise<string | null> {
    // A renewal on its way replaces the token (and the backend drops the old one): wait for its outcome.
    if (this.refreshing) return this.refreshing;
    const session = this.session;
    if (!session) return null;
    if (session.expiresAt - REFRESH_MARGIN_MS > this.now()) return session.token;
    return this.renew(session);
  }

  /** One renewal at a time: a caller that asks while one runs gets its outcome. */
  private renew(session: AuthTokens): Promise<string | null> {
    this.refreshing ??= this.refresh(session).finally(() => {
      this.refreshing = null;
    });
    return this.refreshing;
  }

  /**
   * Renews the session. Only the backend refusing the refresh token signs out; a passing fault keeps the
   * session and its token, reads as offline, and renewal is tried again after a growing pause (and at any
   * call that needs a fresh token meanwhile).
   */
  private async refresh(session: AuthTokens): Promise<string | null> {
    try {
      const answer = await this.signInCall({ refreshToken: session.refreshToken }, AbortSignal.timeout(this.renewalTimeoutMs));
      const tokens = receivedTokens(answer.tokens, this.now());
      if (!tokens) throw new Error("The sign-in service sent no tokens.");
      this.failedRenewals = 0;
      this.store(tokens);
      return tokens.token;
    } catch (error) {
      if (this.session !== session) return this.session?.token ?? null; // signed in or out meanwhile
      if (refusesSession(error)) {
        this.failedRenewals = 0;
        this.store(null);
        return null;
      }
      this.failedRenewals += 1;
      this.setState({ ...this.current, offline: true });
      this.stopRetrying();
      this.retryTimer = setTimeout(() => {
        this.retryTimer = null;
        if (this.session === session) void this.renew(session);
      }, this.retryDelayMs(this.failedRenewals));
      return session.token;
    }
  }

  private stopRetrying(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private signInCall(args: Record<string, unknown>, signal?: AbortSignal): Promise<{ tokens?: unknown; redirect?: unknown }> {
    // The sign-in calls themselves carry no token.
    return this.client.withToken(null).action("auth:signIn", args, { signal });
  }

  /**
   * Signs in. "email-code" with {email} sends a code and with {email, code} completes; "apple" and "google"
   * with {redirectTo} answer the redirect address, and with {code} (from the returning link) complete.
   */
  async signIn(provider: SignInProvider, params: Record<string, unknown>): Promise<SignInResult> {
    if (provider === "email-code") {
      const answer = await this.signInCall({ provider, params });
      const tokens = receivedTokens(answer.tokens, this.now());
      if (tokens) {
        this.store(tokens);
        return { signingIn: true };
      }
      return { signingIn: false };
    }
    if (typeof params.code === "string") {
      const verifier = this.storage.getItem(AUTH_VERIFIER_KEY);
      if (!verifier) throw new Error("No sign-in is waiting to be completed on this device.");
      const answer = await this.signInCall({ provider, params: { code: params.code }, verifier });
      const tokens = receivedTokens(answer.tokens, this.now());
      if (!tokens) throw new Error("The sign-in service sent no tokens.");
      this.storage.removeItem(AUTH_VERIFIER_KEY);
      this.store(tokens);
      return { signingIn: true };
    }
    const verifier = toBase64Url(this.random(32));
    const challenge = toBase64Url(sha256(new TextEncoder().encode(verifier)));
    this.storage.setItem(AUTH_VERIFIER_KEY, verifier);
    const answer = await this.signInCall({ provider, params, challenge });
    return { signingIn: false, redirect: typeof answer.redirect === "string" ? answer.redirect : undefined };
  }

  /** Ends the session here and, when reachable, on the backend. */
  async signOut(): Promise<void> {
    const token = this.currentToken();
    this.store(null);
    if (!token) return;
    const client = this.client.withToken(token);
    // The session is gone on this device either way; a backend that can't be reached lets it expire.
    await client.action("auth:signOut", {}).catch(() => undefined);
  }
}
