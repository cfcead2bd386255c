// The sync engine: every local change becomes an operation carrying the row value sealed for each device
// that may read it and one tag per device; conflicts are settled row by row by Lamport revision, the
// greater device id winning a tie. The backend only stores and relays what it cannot read.

import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { toBase64Url, fromBase64Url } from "./base64url";
import { decryptRecord, encryptRecord, opAuthMessage, pairwiseTagKey, sameBytes, type EncryptedRecord } from "./crypto";
import { SYNC_OP_MAX_BYTES, inRange, opId, toWire, wireBytes, type SyncOp, type WireOp } from "./sync-ops";
import type { SyncServerAdapter } from "./sync-server";
import { META, SYNC_TABLES, isSyncTable, type SyncRow, type SyncStore } from "./sync-store";

export const PULL_LIMIT = 200;

/** What one row of each table is to the user, for messages that name it. */
const ITEM_NAMES: Record<string, string> = {
  threads: "chat",
  messages: "message",
  memories: "memory",
  projects: "project",
  projectFiles: "project file",
  artifacts: "artifact",
};

const megabytes = (bytes: number) => `${(bytes / 1_000_000).toFixed(1)} MB`;

export function tooLargeToSync(op: WireOp, bytes: number): string {
  return `The ${ITEM_NAMES[op.table] ?? op.table} ${op.rowId} is too large to sync (${megabytes(bytes)}, at most ${megabytes(SYNC_OP_MAX_BYTES)}); it stays on this device only.`;
}

export interface SyncEngineOptions {
  deviceId: string;
  secretKey: Uint8Array;
  store: SyncStore;
  server: SyncServerAdapter;
  isTrusted(deviceId: string, publicKey: string): boolean;
  /** The signed-in account; the cursor of another account is not used. */
  userId?: string | null;
  now?: () => number;
  warn?: (message: string, error?: unknown) => void;
}

/** The live values of one table that this device can read, and the ids of the rows it should but can't. */
export interface ListedTable {
  values: unknown[];
  unreadable: string[];
}

interface OpenedRow {
  rev: number;
  origin: string;
  data: string;
  value: unknown;
}

const utf8 = new TextEncoder();
const textOf = new TextDecoder();

export class SyncEngine {
  readonly deviceId: string;
  readonly secretKey: Uint8Array;
  readonly store: SyncStore;
  readonly server: SyncServerAdapter;
  ownPublicKey = "";
  lamport = 0;
  /** Counts the writes to the synchronised tables: while it stands still, their rows are as last listed. */
  generation = 0;
  readonly peers = new Map<string, string>();
  unknown = new Map<string, string>();
  // Kept in the store, so a new session re-shares only to peers that no earlier one covered.
  private sharedPeers = new Map<string, string>();
  // Rows received this session that their writer sealed for fewer of this device's peers (row key → the
  // writer and the devices its op covered), to be passed on by the pass's re-share.
  private toRelay = new Map<string, { table: string; rowId: string; sender: string; covered: Set<string> }>();
  // The store's relay mark is set (this session, or left by one that ended before passing rows on).
  private relayMarked = false;
  // A session found the mark left behind: what was waiting is unknown, so every row is shared again once.
  private relayAll = false;
  private readonly isTrusted: SyncEngineOptions["isTrusted"];
  private readonly userId: string | null;
  private readonly now: () => number;
  private readonly warn: (message: string, error?: unknown) => void;
  // A page's cursor is stored only when no reset happened while it was pulled.
  private resets = 0;
  private readonly tagKeys = new Map<string, Promise<Uint8Array>>();
  private readonly opened = new Map<string, OpenedRow>();
  // Whether the settled mark may still be in the store (every transaction that writes a row drops it), and
  // its digest when this session set it.
  private markStanding = true;
  private markDigest: string | null = null;
  // Set while the running transaction has deleted the mark.
  private dropping = false;
  /**
   * Value texts known without opening: the collections that the settled mark vouched for at session start,
   * good for every row not written since (`written`).
   */
  private known: ReadonlyMap<string, string> = new Map();
  private readonly written = new Set<string>();
  private readonly warned = new Set<string>();

  constructor(options: SyncEngineOptions) {
    this.deviceId = options.deviceId;
    this.secretKey = options.secretKey;
    this.store = options.store;
    this.server = options.server;
    this.isTrusted = options.isTrusted;
    this.userId = options.userId ?? null;
    this.now = options.now ?? Date.now;
    this.warn = options.warn ?? ((message, error) => console.warn(message, error));
  }

  setOwnPublicKey(publicKey: string): void {
    this.ownPublicKey = publicKey;
  }

  async init(): Promise<void> {
    await this.store.init();
    this.lamport = await this.store.maxRev();
    await this.store.transaction(async () => {
      // Rows written under another device id (a restored identity) hold nothing this id can read: the
      // account's history, this id's own earlier ops included, is pulled again from the start.
      const previous = await this.store.getMeta(META.deviceId);
      if (previous !== null && previous !== this.deviceId) {
        await this.store.setCursor(0);
        await this.store.setMeta(META.replayOwn, "1");
        await this.store.deleteMeta(META.sharedPeers);
        await this.store.deleteMeta(META.settled);
      }
      if (previous !== this.deviceId) await this.store.setMeta(META.deviceId, this.deviceId);
    });
    this.sharedPeers = parsePeerMap(await this.store.getMeta(META.sharedPeers));
    this.relayMarked = this.relayAll = (await this.store.getMeta(META.relayPending)) === "1";
    await this.server.registerDevice({ deviceId: this.deviceId, publicKey: this.ownPublicKey });
    await this.refreshPeers();
  }

  /**
   * Takes the peers from the account's device list. A peer that is no longer a peer (it left the list, or
   * isn't trusted any more) loses its coverage: rows written or received while it was away were sealed
   * without it, so when it comes back, even with the same key, it is shared with again.
   */
  async refreshPeers(): Promise<void> {
    const unknown = new Map<string, string>();
    const listed = new Set<string>();
    for (const device of await this.server.listDevices()) {
      if (device.deviceId === this.deviceId) continue;
      listed.add(device.deviceId);
      if (this.isTrusted(device.deviceId, device.publicKey)) this.peers.set(device.deviceId, device.publicKey);
      else {
        this.peers.delete(device.deviceId);
        unknown.set(device.deviceId, device.publicKey);
      }
    }
    for (const id of [...this.peers.keys()]) if (!listed.has(id)) this.peers.delete(id);
    this.unknown = unknown;
    const gone = [...this.sharedPeers.keys()].filter((id) => !this.peers.has(id));
    if (gone.length === 0) return;
    const covered = new Map(this.sharedPeers);
    for (const id of gone) covered.delete(id);
    await this.store.transaction(() => this.store.setMeta(META.sharedPeers, JSON.stringify(Object.fromEntries(covered))));
    this.sharedPeers = covered;
  }

  addPeer(deviceId: string, publicKey: string): void {
    this.peers.set(deviceId, publicKey);
    this.unknown.delete(deviceId);
  }

  /** The next pull starts from the account's first op; a pull running now doesn't store its cursor over this. */
  async replayFromStart(): Promise<void> {
    this.resets += 1;
    await this.store.transaction(() => this.store.setCursor(0));
  }

  untrustedDevices(): { deviceId: string; publicKey: string }[] {
    return [...this.unknown].map(([deviceId, publicKey]) => ({ deviceId, publicKey }));
  }

  private nextRev(): number {
    this.lamport += 1;
    return this.lamport;
  }

  private tagKey(publicKey: string): Promise<Uint8Array> {
    let key = this.tagKeys.get(publicKey);
    if (!key) {
      key = pairwiseTagKey(this.secretKey, publicKey);
      this.tagKeys.set(publicKey, key);
      key.catch(() => this.tagKeys.delete(publicKey));
    }
    return key;
  }

  /** This device and every peer, each with its public key: who a write is sealed and tagged for. */
  private recipients(): [string, string][] {
    return [[this.deviceId, this.ownPublicKey], ...this.peers];
  }

  private async encryptForAll(table: string, rowId: string, value: unknown): Promise<Record<string, EncryptedRecord>> {
    return this.sealForAll(table, rowId, JSON.stringify(value));
  }

  private async sealForAll(table: string, rowId: string, text: string): Promise<Record<string, EncryptedRecord>> {
    const plaintext = utf8.encode(text);
    const payloads: Record<string, EncryptedRecord> = {};
    for (const [device, key] of this.recipients()) payloads[device] = await encryptRecord(key, plaintext, { table, rowId, kind: "put" });
    return payloads;
  }

  private async authTags(op: Omit<SyncOp, "auth">): Promise<Record<string, string>> {
    const auth: Record<string, string> = {};
    for (const [device, key] of this.recipients()) {
      auth[device] = toBase64Url(hmac(sha256, await this.tagKey(key), opAuthMessage(op, op.payloads?.[device] ?? null)));
    }
    return auth;
  }

  private async buildOp(id: string, table: string, rowId: string, kind: "put" | "del", rev: number, payloads: SyncOp["payloads"]): Promise<SyncOp> {
    const op = { id, deviceId: this.deviceId, table, rowId, kind, rev, payloads, ts: this.now() };
    return { ...op, auth: await this.authTags(op) };
  }

  /** A local write: the row and its queued op land together or not at all. */
  async put(table: string, rowId: string, value: unknown): Promise<void> {
    if (!isSyncTable(table)) throw new Error(`unknown sync table ${JSON.stringify(table)}`);
    const rev = this.nextRev();
    const text = JSON.stringify(value);
    const payloads = await this.sealForAll(table, rowId, text);
    const op = await this.buildOp(opId(this.deviceId, table, rowId, rev), table, rowId, "put", rev, payloads);
    const row: SyncRow = { id: rowId, data: JSON.stringify(payloads), rev, origin: this.deviceId, deleted: false, updatedAt: op.ts };
    this.generation += 1;
    await this.writing(async () => {
      await this.dropMark();
      this.written.add(`${table}:${rowId}`);
      await this.store.putRow(table, row);
      await this.store.enqueueOp(op);
    });
    // What was just sealed is what its own payload opens to: the next listing needn't open it again.
    this.opened.set(`${table}:${rowId}`, { rev, origin: this.deviceId, data: row.data, value: JSON.parse(text) });
  }

  async remove(table: string, rowId: string): Promise<void> {
    if (!isSyncTable(table)) throw new Error(`unknown sync table ${JSON.stringify(table)}`);
    const rev = this.nextRev();
    const op = await this.buildOp(opId(this.deviceId, table, rowId, rev), table, rowId, "del", rev, null);
    this.generation += 1;
    await this.writing(async () => {
      await this.dropMark();
      this.written.add(`${table}:${rowId}`);
      await this.store.putRow(table, { id: rowId, data: "{}", rev, origin: this.deviceId, deleted: true, updatedAt: op.ts });
      await this.store.enqueueOp(op);
    });
  }

  /**
   * This device's value of a row: undefined when the row holds no payload for it (sealed under an earlier
   * id); throws when its payload doesn't open. Opened values are kept, so a pass opens only changed rows.
   */
  private async decryptRow(table: string, row: SyncRow): Promise<unknown> {
    const cacheKey = `${table}:${row.id}`;
    const cached = this.opened.get(cacheKey);
    if (cached && cached.rev === row.rev && cached.origin === row.origin && cached.data === row.data) return cached.value;
    const knownText = this.written.has(cacheKey) ? undefined : this.known.get(cacheKey);
    let value: unknown;
    if (knownText !== undefined) value = JSON.parse(knownText);
    else {
      const held = JSON.parse(row.data) as Record<string, EncryptedRecord>;
      if (!Object.hasOwn(held, this.deviceId)) return undefined;
      value = JSON.parse(textOf.decode(await decryptRecord(this.secretKey, held[this.deviceId], { table, rowId: row.id, kind: "put" })));
    }
    this.opened.set(cacheKey, { rev: row.rev, origin: row.origin, data: row.data, value });
    return value;
  }

  /** Deletes the settled mark inside the running transaction, the first time a row is written in it. */
  private async dropMark(): Promise<void> {
    if (!this.markStanding || this.dropping) return;
    await this.store.deleteMeta(META.settled);
    this.dropping = true;
  }

  /**
   * A transaction that may write rows: the settled mark goes with the first of them, or stays with none.
   * Transactions run one at a time, so the flag belongs to this one while its work runs.
   */
  private async writing<T>(work: () => Promise<T>): Promise<T> {
    const [result, dropped] = await this.store.transaction(async () => {
      this.dropping = false;
      const answer = await work();
      const gone = this.dropping;
      this.dropping = false;
      return [answer, gone] as const;
    });
    if (dropped) {
      this.markStanding = false;
      this.markDigest = null;
    }
    return result;
  }

  /** The digest of the settled mark, or null when a row was written since it was set. */
  async settledMark(): Promise<string | null> {
    const digest = await this.store.getMeta(META.settled);
    if (this.markStanding) this.markDigest = digest;
    return digest;
  }

  /** Sets the mark for collections just found equal to every live row, listed at `generation`. */
  async markSettled(digest: string, generation: number): Promise<void> {
    if (generation !== this.generation || (this.markStanding && this.markDigest === digest)) return;
    // Standing from before the mark is stored, so a write that slips in between drops it.
    this.markStanding = true;
    this.markDigest = null;
    await this.store.transaction(() => this.store.setMeta(META.settled, digest));
    if (this.markStanding) this.markDigest = digest;
  }

  /** Value texts by row key that the settled mark vouches for; rows written later are opened as usual. */
  trustKnownTexts(texts: ReadonlyMap<string, string>): void {
    this.known = texts;
  }

  /**
   * The table's live values in store order. A row without a payload for this device is left out; so is
   * one whose payload doesn't open, reported once (per row and revision) and answered as unreadable.
   */
  async list(table: string): Promise<ListedTable> {
    const listed: ListedTable = { values: [], unreadable: [] };
    for (const row of await this.store.listRows(table)) {
      if (row.deleted) continue;
      let value: unknown;
      try {
        value = await this.decryptRow(table, row);
      } catch (error) {
        listed.unreadable.push(row.id);
        const mark = `${table}:${row.id}:${row.rev}:${row.origin}`;
        if (!this.warned.has(mark)) {
          this.warned.add(mark);
          this.warn(`[vuri] synced ${table} row ${row.id} couldn't be decrypted`, error);
        }
        continue;
      }
      if (value !== undefined) listed.values.push(value);
    }
    return listed;
  }

  /** A pass: pull everything new, push the queue, look at the devices again, re-share to new peers. */
  async sync(): Promise<void> {
    await this.pullOnce();
    const refused = await this.pushOutbox();
    await this.refreshPeers();
    await this.reShareForNewPeers();
    if (refused.length) throw new Error(refused[0]);
  }

  /** The stored cursor when it was taken for this account, else 0. */
  private async cursor(): Promise<number> {
    const cursor = await this.store.getCursor();
    if (cursor === 0 || !this.userId) return cursor;
    const owner = await this.store.getMeta(META.cursorUser);
    return owner === null || owner === this.userId ? cursor : 0;
  }

  private async pullOnce(): Promise<void> {
    for (;;) {
      const resets = this.resets;
      const since = await this.cursor();
      let replay = (await this.store.getMeta(META.replayOwn)) === "1";
      if (!replay && since === 0 && (await this.store.isEmpty())) {
        // A fresh store: this device's own earlier ops (a restore) come back with everyone else's, on
        // every page up to the head, even after a restart in between.
        await this.store.transaction(() => this.store.setMeta(META.replayOwn, "1"));
        replay = true;
      }
      const page = await this.server.pull(since, replay ? "" : this.deviceId, PULL_LIMIT);
      const complete = page.ops.length < PULL_LIMIT;
      const stored = await this.writing(async () => {
        for (const op of page.ops) if (op) await this.applyRemote(op);
        if (resets !== this.resets) return false;
        await this.store.setCursor(page.cursor);
        if (this.userId) await this.store.setMeta(META.cursorUser, this.userId);
        if (replay && complete) await this.store.deleteMeta(META.replayOwn);
        return true;
      });
      if (!stored || complete) return;
    }
  }

  private async isAuthentic(op: SyncOp): Promise<boolean> {
    const key = op.deviceId === this.deviceId ? this.ownPublicKey : this.peers.get(op.deviceId);
    const tag = Object.hasOwn(op.auth, this.deviceId) ? op.auth[this.deviceId] : undefined;
    if (!key || typeof tag !== "string") return false;
    const payload = op.payloads && Object.hasOwn(op.payloads, this.deviceId) ? op.payloads[this.deviceId] : null;
    try {
      const expected = hmac(sha256, await this.tagKey(key), opAuthMessage(op, payload));
      return sameBytes(fromBase64Url(tag), expected);
    } catch {
      return false;
    }
  }

  /** Applies one pulled op; answers false when a rule drops it. Runs inside the page's transaction. */
  async applyRemote(op: SyncOp): Promise<boolean> {
    if (!isSyncTable(op.table) || !inRange(op)) return false;
    if (op.deviceId !== this.deviceId && !this.peers.has(op.deviceId)) return false;
    if (!(await this.isAuthentic(op))) return false;
    const existing = await this.store.getRow(op.table, op.rowId);
    if (existing && (existing.rev > op.rev || (existing.rev === op.rev && existing.origin >= op.deviceId))) return false;
    const payload = op.payloads && Object.hasOwn(op.payloads, this.deviceId) ? op.payloads[this.deviceId] : null;
    if (op.kind === "put" && !payload) return false;
    this.generation += 1;
    await this.dropMark();
    this.written.add(`${op.table}:${op.rowId}`);
    await this.store.putRow(op.table, {
      id: op.rowId,
      data: op.kind === "del" ? "{}" : JSON.stringify({ [this.deviceId]: payload }),
      rev: op.rev,
      origin: op.deviceId,
      deleted: op.kind === "del",
      updatedAt: op.ts,
    });
    if (op.rev > this.lamport) this.lamport = op.rev;
    if (op.kind === "put" && op.deviceId !== this.deviceId) await this.noteRelay(op);
    return true;
  }

  /**
   * A stored row holds only this device's payload, but the op that brought it names every device its writer
   * sealed it for: a peer of this device outside that set (one the writer doesn't trust) gets it from here.
   */
  private async noteRelay(op: SyncOp): Promise<void> {
    const covered = new Set(Object.keys(op.payloads ?? {}));
    if (![...this.peers.keys()].some((id) => id !== op.deviceId && !covered.has(id))) return;
    this.toRelay.set(`${op.table}:${op.rowId}`, { table: op.table, rowId: op.rowId, sender: op.deviceId, covered });
    if (this.relayMarked) return;
    await this.store.setMeta(META.relayPending, "1");
    this.relayMarked = true;
  }

  /**
   * Pushes the queue in batches; answers the reasons for the ops that didn't go. An op larger than the
   * cloud would take leaves the queue unsent (its row stays here) and is named, so the rest still moves.
   */
  async pushOutbox(): Promise<string[]> {
    const queued = await this.store.listOutOps<SyncOp>();
    if (!queued.length) return [];
    const wire: WireOp[] = [];
    const refused: string[] = [];
    const oversized: string[] = [];
    for (const op of queued.map(toWire)) {
      const bytes = wireBytes(op);
      if (bytes <= SYNC_OP_MAX_BYTES) wire.push(op);
      else {
        refused.push(tooLargeToSync(op, bytes));
        oversized.push(op.id);
      }
    }
    if (oversized.length) await this.store.transaction(() => this.store.clearOutOps(oversized));
    const outcome = await this.server.push(this.deviceId, wire, (ids) => this.store.transaction(() => this.store.clearOutOps(ids)));
    return [...refused, ...outcome.refused];
  }

  /**
   * Seals the readable rows again for peers that no re-share has covered yet (new devices, or a device
   * whose key changed), and passes on the rows received this session to peers their writer didn't seal
   * them for. Rows this device wrote while a peer was trusted already hold its payload; a row received
   * from a peer was sealed by its writer for the writer's peers. So each row is sealed for a given peer
   * once, not at every session start.
   */
  async reShareForNewPeers(): Promise<void> {
    // A device trusted while this runs is not covered by it; the next pass shares with that one.
    const target = new Map(this.peers);
    const fresh = [...target].filter(([id, key]) => this.sharedPeers.get(id) !== key).map(([id]) => id);
    const relay = this.toRelay;
    this.toRelay = new Map();
    const all = this.relayAll;
    if (fresh.length === 0 && relay.size === 0 && !all) return;
    // Queued a page at a time: one transaction per op made sharing a large store wait on the disk.
    let batch: SyncOp[] = [];
    const flush = async () => {
      const ops = batch;
      batch = [];
      if (ops.length) await this.store.transaction(async () => {
        for (const op of ops) await this.store.enqueueOp(op);
      });
    };
    const share = async (table: string, row: SyncRow) => {
      if (row.deleted) return;
      let held: Record<string, unknown>;
      try {
        held = JSON.parse(row.data) as Record<string, unknown>;
      } catch {
        return;
      }
      const passOn = relay.get(`${table}:${row.id}`);
      const wanted = all ? [...target.keys()] : [...fresh, ...[...target.keys()].filter((id) => passOn && id !== passOn.sender && !passOn.covered.has(id))];
      if (wanted.every((id) => id === row.origin || Object.hasOwn(held, id))) return;
      let value: unknown;
      try {
        value = await this.decryptRow(table, row);
      } catch {
        return;
      }
      if (value === undefined) return;
      const payloads = await this.encryptForAll(table, row.id, value);
      const id = `${opId(this.deviceId, table, row.id, row.rev)}:share:${this.now()}`;
      batch.push(await this.buildOp(id, table, row.id, "put", row.rev, payloads));
      if (batch.length >= PULL_LIMIT) await flush();
    };
    if (fresh.length === 0 && !all) {
      // Only rows received this session: read those, not the whole store.
      for (const { table, rowId } of relay.values()) {
        const row = await this.store.getRow(table, rowId);
        if (row) await share(table, row);
      }
    } else {
      for (const table of SYNC_TABLES) for (const row of await this.store.listRows(table)) await share(table, row);
    }
    await flush();
    // Marked once every op is queued: a page that dies before this shares again in its next session.
    const covered = new Map([...this.sharedPeers, ...target]);
    await this.store.transaction(async () => {
      await this.store.setMeta(META.sharedPeers, JSON.stringify(Object.fromEntries(covered)));
      // Rows received while this ran wait for the next pass, under the mark.
      if (this.toRelay.size === 0 && this.relayMarked) {
        await this.store.deleteMeta(META.relayPending);
        this.relayMarked = false;
      }
    });
    this.sharedPeers = covered;
    this.relayAll = false;
    const refused = await this.pushOutbox();
    if (refused.length) throw new Error(refused[0]);
  }
}

/** A stored peer map; anything unreadable counts as no peer covered, which costs a re-share and loses nothing. */
function parsePeerMap(text: string | null): Map<string, string> {
  const peers = new Map<string, string>();
  if (text === null) return peers;
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      for (const [id, key] of Object.entries(parsed)) if (typeof key === "string") peers.set(id, key);
    }
  } catch {
    // Unreadable: start from nothing.
  }
  return peers;
}
