// The sync operation: its shape in memory and on the wire, where payloads and auth travel as JSON texts.
// What comes from the backend is checked field by field; an op that doesn't read as one is dropped like
// an unauthentic op, so one bad op can't stall every pull.

import type { EncryptedRecord } from "./crypto";

export interface SyncOp {
  id: string;
  deviceId: string;
  table: string;
  rowId: string;
  kind: "put" | "del";
  rev: number;
  payloads: Record<string, EncryptedRecord> | null;
  auth: Record<string, string>;
  ts: number;
}

/** An op as "sync:push" takes it: without the sender, payloads and auth as JSON texts. */
export interface WireOp {
  id: string;
  table: string;
  rowId: string;
  kind: "put" | "del";
  rev: number;
  payloads: string | null;
  auth: string | null;
  ts: number;
}

export const opId = (deviceId: string, table: string, rowId: string, rev: number) => `${deviceId}:${table}:${rowId}:${rev}`;

export function toWire(op: SyncOp): WireOp {
  const { id, table, rowId, kind, rev, payloads, auth, ts } = op;
  return { id, table, rowId, kind, rev, payloads: payloads ? JSON.stringify(payloads) : null, auth: JSON.stringify(auth), ts };
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

function isRecord(value: unknown): value is EncryptedRecord {
  return isObject(value) && typeof value.v === "number" && typeof value.epk === "string" && typeof value.nonce === "string" && typeof value.ct === "string";
}

function parseJson(text: unknown): unknown {
  if (text === null || text === undefined) return null;
  if (typeof text !== "string") throw new Error("not a JSON text");
  return JSON.parse(text);
}

/**
 * The highest revision an op may carry. A peer's op lifts this device's Lamport counter to its revision,
 * and the counter must still have room to count on as an exact integer: 2^52 leaves 2^52 more writes.
 */
export const MAX_OP_REV = 2 ** 52;
/** The latest time a JavaScript date can hold, in milliseconds; an op's time stamp lies in 0 to this. */
export const MAX_OP_TIME = 8.64e15;

/** The revision and time stamp are numbers this device can count on and show. */
export function inRange(op: { rev: unknown; ts: unknown }): boolean {
  const { rev, ts } = op;
  return Number.isSafeInteger(rev) && (rev as number) >= 0 && (rev as number) <= MAX_OP_REV && typeof ts === "number" && ts >= 0 && ts <= MAX_OP_TIME;
}

/** A pulled op, or null when any of its fields isn't what an op holds. */
export function fromWire(raw: unknown): SyncOp | null {
  if (!isObject(raw)) return null;
  const { id, deviceId, table, rowId, kind, rev, ts } = raw;
  if (typeof id !== "string" || typeof deviceId !== "string" || typeof table !== "string" || typeof rowId !== "string") return null;
  if ((kind !== "put" && kind !== "del") || !inRange({ rev, ts })) return null;
  let payloads: unknown;
  let auth: unknown;
  try {
    payloads = parseJson(raw.payloads);
    auth = parseJson(raw.auth);
  } catch {
    return null;
  }
  if (payloads !== null && !(isObject(payloads) && Object.values(payloads).every(isRecord))) return null;
  if (auth !== null && !(isObject(auth) && Object.values(auth).every((tag) => typeof tag === "string"))) return null;
  return {
    id,
    deviceId,
    table,
    rowId,
    kind,
    rev: rev as number,
    payloads: payloads as Record<string, EncryptedRecord> | null,
    auth: (auth ?? {}) as Record<string, string>,
    ts: ts as number,
  };
}

export const PUSH_MAX_OPS = 100;
export const PUSH_MAX_BYTES = 1024 * 1024;
/**
 * The largest op this device sends. The cloud takes request bodies up to 32 MiB; a quarter of that stays
 * free for the request around the op and for a cloud that counts a little differently. A sealed op holds
 * its row once per device, so this is far above the largest row the app writes for a few devices.
 */
export const SYNC_OP_MAX_BYTES = 24 * 1024 * 1024;

const utf8 = new TextEncoder();
/** An op's size in a push request: its JSON text in UTF-8. */
export const wireBytes = (op: WireOp) => utf8.encode(JSON.stringify(op)).length;

/**
 * Cuts the queue into pushes the backend accepts: at most 100 ops and about 1 MiB of JSON each. An op is
 * never split; one larger than the byte limit goes alone.
 */
export function pushBatches(ops: readonly WireOp[], maxOps = PUSH_MAX_OPS, maxBytes = PUSH_MAX_BYTES): WireOp[][] {
  const batches: WireOp[][] = [];
  let batch: WireOp[] = [];
  let bytes = 0;
  for (const op of ops) {
    const size = wireBytes(op) + 1;
    if (batch.length && (batch.length >= maxOps || bytes + size > maxBytes)) {
      batches.push(batch);
      batch = [];
      bytes = 0;
    }
    batch.push(op);
    bytes += size;
  }
  if (batch.length) batches.push(batch);
  return batches;
}
