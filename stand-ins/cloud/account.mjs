// Sign-in (e-mail code, OAuth redirect with a verifier, refresh), sessions and the user's profile.

import { createHash, randomInt } from "node:crypto";
import { CloudError, accountByEmail, newAccount, randomHex, randomToken } from "./state.mjs";

const ACCESS_TTL_MS = 60 * 60 * 1000;
const CODE_TTL_MS = 10 * 60 * 1000;
const MAX_CODE_ATTEMPTS = 5;
const EMAIL = /^\S+@\S+\.\S+$/;
export const NOT_SIGNED_IN = "Not signed in.";

export function normaliseEmail(value) {
  const email = String(value ?? "").trim().toLowerCase();
  if (!EMAIL.test(email)) throw new CloudError("That isn't a valid e-mail address.");
  return email;
}

/** The account behind a bearer token, or null. Expired sessions count as none. */
export function accountForToken(state, token) {
  if (!token) return null;
  const session = state.sessions.get(token);
  if (!session) return null;
  if (session.expiresAt <= state.now()) return null;
  return state.accounts.get(session.userId) ?? null;
}

function issueTokens(state, userId) {
  const token = randomToken();
  const refreshToken = randomToken();
  const expiresAt = state.now() + ACCESS_TTL_MS;
  state.sessions.set(token, { userId, expiresAt, refreshToken });
  state.refreshTokens.set(refreshToken, token);
  return { tokens: { token, refreshToken, expiresIn: ACCESS_TTL_MS } };
}

function endSession(state, token) {
  const session = state.sessions.get(token);
  if (!session) return;
  state.sessions.delete(token);
  state.refreshTokens.delete(session.refreshToken);
}

function challengeOf(verifier) {
  return createHash("sha256").update(verifier, "utf8").digest("base64url");
}

/** Where an OAuth sign-in may return to: the application's own link, or a page on this machine. */
function allowedRedirect(value) {
  if (value === "vedadav-desktop://auth") return true;
  let url;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return (url.protocol === "http:" || url.protocol === "https:") && ["localhost", "127.0.0.1", "[::1]"].includes(url.hostname);
}

function emailCodeSignIn(state, params, log) {
  const email = normaliseEmail(params.email);
  if (params.code === undefined) {
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    state.emailCodes.set(email, { code, expiresAt: state.now() + CODE_TTL_MS, attempts: 0 });
    state.lastEmailCode = { email, code };
    log(`e-mail sign-in code for ${email}: ${code}`);
    return { started: true };
  }
  const entry = state.emailCodes.get(email);
  if (!entry) throw new CloudError("No code was sent to this address. Ask for a new code.");
  if (entry.expiresAt <= state.now()) {
    state.emailCodes.delete(email);
    throw new CloudError("This code has expired. Ask for a new code.");
  }
  if (String(params.code) !== entry.code) {
    entry.attempts += 1;
    if (entry.attempts >= MAX_CODE_ATTEMPTS) state.emailCodes.delete(email);
    throw new CloudError("That code isn't right.");
  }
  state.emailCodes.delete(email);
  const account = accountByEmail(state, email) ?? newAccount(state, email);
  return issueTokens(state, account.userId);
}

function oauthSignIn(state, provider, args, origin) {
  const params = args.params ?? {};
  if (params.code !== undefined) {
    if (typeof params.code !== "string" || typeof args.verifier !== "string") {
      throw new CloudError("auth:signIn: completing an OAuth sign-in needs the code and the verifier");
    }
    const entry = state.oauthCodes.get(params.code);
    state.oauthCodes.delete(params.code); // one use only, even when it fails
    if (!entry || entry.provider !== provider) throw new CloudError("This sign-in link is not valid. Please sign in again.");
    if (entry.expiresAt <= state.now()) throw new CloudError("This sign-in link has expired. Please sign in again.");
    if (challengeOf(args.verifier) !== entry.challenge) throw new CloudError("This sign-in link was started elsewhere. Please sign in again.");
    if (!state.accounts.has(entry.userId)) throw new CloudError("This account no longer exists.");
    return issueTokens(state, entry.userId);
  }
  if (typeof params.redirectTo !== "string" || !allowedRedirect(params.redirectTo)) {
    throw new CloudError("auth:signIn: redirectTo must be vedadav-desktop://auth or a page on this machine");
  }
  if (typeof args.challenge !== "string" || args.challenge.length < 43) {
    throw new CloudError("auth:signIn: an OAuth sign-in needs a challenge");
  }
  const stateId = randomHex(16);
  const challenge = args.challenge.replace(/=+$/, ""); // padded or not, the same digest
  state.oauthStates.set(stateId, { provider, redirectTo: params.redirectTo, challenge, expiresAt: state.now() + CODE_TTL_MS });
  return { redirect: `${origin}/oauth/authorize?state=${stateId}` };
}

/**
 * The provider's consent step, simulated: with an e-mail the user is "signed in" at the provider and sent back
 * to the application with a one-time code; without one, a small form asks for the address.
 */
export function oauthAuthorize(state, query) {
  const pending = state.oauthStates.get(query.get("state") ?? "");
  if (!pending || pending.expiresAt <= state.now()) return { status: 400, text: "This sign-in request is not valid any more. Start again from Morvo AI." };
  const emailText = query.get("email");
  if (emailText === null) return { status: 200, form: { state: query.get("state"), provider: pending.provider } };
  let email;
  try {
    email = normaliseEmail(emailText);
  } catch (error) {
    return { status: 400, text: error.message };
  }
  state.oauthStates.delete(query.get("state"));
  const account = accountByEmail(state, email) ?? newAccount(state, email);
  const code = randomToken();
  state.oauthCodes.set(code, { userId: account.userId, provider: pending.provider, challenge: pending.challenge, expiresAt: state.now() + CODE_TTL_MS });
  const target = new URL(pending.redirectTo);
  target.searchParams.set("code", code);
  return { status: 302, location: target.toString() };
}

function profile(account) {
  return { userId: account.userId, email: account.email, displayName: account.displayName, assistantName: account.assistantName };
}

function cleanName(name) {
  const trimmed = name.trim();
  if (trimmed.length > 200) throw new CloudError("That name is too long.");
  return trimmed === "" ? null : trimmed;
}

export const accountFunctions = {
  "auth:signIn": {
    kind: "action",
    public: true,
    args: { provider: "string?", params: "object?", challenge: "string?", verifier: "string?", refreshToken: "string?" },
    run({ state, args, log, origin }) {
      if (args.refreshToken !== undefined) {
        const old = state.refreshTokens.get(args.refreshToken);
        if (!old) throw new CloudError("This session has ended. Please sign in again.");
        const { userId } = state.sessions.get(old);
        endSession(state, old);
        if (!state.accounts.has(userId)) throw new CloudError("This session has ended. Please sign in again.");
        return issueTokens(state, userId);
      }
      if (args.provider === "email-code") return emailCodeSignIn(state, args.params ?? {}, log);
      if (args.provider === "apple" || args.provider === "google") return oauthSignIn(state, args.provider, args, origin);
      throw new CloudError(`auth:signIn: unknown provider ${JSON.stringify(args.provider ?? null)}`);
    },
  },
  "auth:signOut": {
    kind: "action",
    public: true,
    args: {},
    run({ state, token }) {
      if (token) endSession(state, token);
      return null;
    },
  },
  "users:me": { kind: "query", args: {}, run: ({ account }) => profile(account) },
  "users:setName": {
    kind: "mutation",
    args: { name: "string" },
    run({ account, args }) {
      account.displayName = cleanName(args.name);
      return null;
    },
  },
  "users:setAssistantName": {
    kind: "mutation",
    args: { name: "string" },
    run({ account, args }) {
      account.assistantName = cleanName(args.name);
      return null;
    },
  },
  "account:deleteAccount": {
    kind: "action",
    args: {},
    run({ state, account }) {
      state.accounts.delete(account.userId);
      for (const [token, session] of state.sessions) if (session.userId === account.userId) endSession(state, token);
      for (const [code, entry] of state.oauthCodes) if (entry.userId === account.userId) state.oauthCodes.delete(code);
      for (const [token, entry] of state.sharesByToken) if (entry.userId === account.userId) state.sharesByToken.delete(token);
      return null;
    },
  },
};
