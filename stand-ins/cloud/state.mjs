// The stand-in's whole memory: accounts and everything they own, sign-in sessions, and the clock.
// Nothing is written to disk; a restart starts empty.

import { randomBytes } from "node:crypto";
import { EventEmitter } from "node:events";

/** An error whose message reaches the caller unchanged as the function's error text. */
export class CloudError extends Error {}

export function randomHex(bytes) {
  return randomBytes(bytes).toString("hex");
}

export function randomToken() {
  return randomBytes(32).toString("base64url");
}

/**
 * A clock the tests can move: real time plus an offset that only grows. Frozen, it stands still until
 * advanced, so a test can reach an exact moment (a code that expires at 10 minutes, not 10 minutes and 3 ms).
 */
export function createClock(real = Date.now) {
  let offset = 0;
  let frozenAt = null;
  const now = () => frozenAt ?? real() + offset;
  return {
    now,
    advance(ms) {
      if (!Number.isFinite(ms) || ms < 0) throw new CloudError("advanceMs must be a number of milliseconds, 0 or more");
      if (frozenAt !== null) frozenAt += ms;
      else offset += ms;
    },
    freeze(on) {
      if (on && frozenAt === null) frozenAt = now();
      if (!on && frozenAt !== null) {
        offset = frozenAt - real();
        frozenAt = null;
      }
    },
  };
}

export function createState(clock = createClock()) {
  const state = {
    clock,
    now: () => clock.now(),
    accounts: new Map(), // userId -> account
    sessions: new Map(), // access token -> {userId, expiresAt, refreshToken}
    refreshTokens: new Map(), // refresh token -> access token
    emailCodes: new Map(), // e-mail -> {code, expiresAt, attempts}
    lastEmailCode: null, // {email, code}
    oauthStates: new Map(), // state -> {provider, redirectTo, challenge, expiresAt}
    oauthCodes: new Map(), // one-time code -> {userId, provider, challenge, expiresAt}
    sharesByToken: new Map(), // share token -> {userId, share}
    linkStates: new Map(), // connector link state -> {userId, app, expiresAt}
    faults: [], // {path, message, status?, body?}: the next call of path fails
    pushCap: { maxOps: null, maxBytes: null },
    requests: [], // log of HTTP route requests: {path, body, at}
    changes: new EventEmitter(),
  };
  state.changes.setMaxListeners(0);
  return state;
}

export function newAccount(state, email) {
  const account = {
    userId: `usr_${randomHex(8)}`,
    email,
    displayName: null,
    assistantName: null,
    createdAt: state.now(),
    devices: new Map(), // deviceId -> device
    ops: [], // stored operations in commit order, each with its seq
    seq: 0,
    pairings: new Map(), // sessionId -> pairing
    envelopes: new Map(), // deviceId -> {deviceId, encEnvelope, storedAt, order}
    envelopeOrder: 0,
    tasks: new Map(), // taskId -> task
    runs: new Map(), // runId -> run
    due: [], // {taskId, since}: device runs that are due and not yet claimed
    shares: [],
    feedback: [],
    reports: [],
    connections: [], // {app, connectionId}
    approvals: [], // {id, tool, input, source, summary}
    executed: [], // connector actions carried out after an approval
  };
  state.accounts.set(account.userId, account);
  return account;
}

export function accountByEmail(state, email) {
  for (const account of state.accounts.values()) if (account.email === email) return account;
  return null;
}

/** Tells long-polling subscribers that something may have changed. */
export function touch(state) {
  state.changes.emit("change");
}
