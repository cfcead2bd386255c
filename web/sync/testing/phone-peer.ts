// Test support: a scripted iPhone of the same account. It has its own identity and its own sign-in token,
// registers as platform "iphone" and speaks the backend's functions directly, sealing and tagging with the
// sync cryptography but never through the sync engine: an engine fault then shows up as a phone that can't
// read the Mac (or the other way round) instead of hiding on both ends.
//
// What it does is what the phone application does for a handed-over request: it writes a thread row and two
// message rows (the request and an empty "waiting" reply), each sealed and tagged for itself and every
// device it trusts, and later pulls the account's ops and opens the ones addressed to it to read the reply.
// Conflicts are settled as every device settles them: the higher revision wins, the greater device id a tie.

import { randomBytes } from "@noble/ciphers/utils.js";
import { decryptRecord, encryptRecord, opAuthMessage, sharedSecret, signOp, verifyOpTag, type EncryptedRecord } from "../crypto";
import { fromBase64Url } from "../base64url";
import { createDeviceKey, type DeviceKey } from "../device-key";
import type { SyncOp } from "../sync-ops";
import { syncBindings, type SyncBindings } from "../sync-server";

export const PHONE_PLATFORM = "iphone";

export interface PhoneRow {
  rev: number;
  origin: string;
  /** The opened value; null for a deleted row. */
  value: Record<string, unknown> | null;
}

export interface PhoneRequest {
  text: string;
  /** "image" for an image request; anything else asks for a chat reply. */
  kind?: string;
  targetDeviceId?: string;
  requestedAt?: number;
  /** Adds the pair to this thread instead of starting a new one. */
  threadId?: string;
  title?: string;
}

export interface WrittenRequest {
  threadId: string;
  userId: string;
  replyId: string;
}


const utf8 = new TextEncoder();
const text = new TextDecoder();
const hexId = (prefix: string, bytes: number) => `${prefix}_${Buffer.from(randomBytes(bytes)).toString("hex")}`;

export class PhonePeer {
  /** Row key ("table:id") → the newest value this phone holds. */
  readonly rows = new Map<string, PhoneRow>();
  /** Ops that came from devices it doesn't trust or whose tag for it didn't check, by op id. */
  readonly dropped: string[] = [];
  private readonly trusted = new Map<string, string>();
  private lamport = 0;
  private cursor = 0;

  private constructor(
    readonly key: DeviceKey,
    private readonly backend: SyncBindings,
    private readonly now: () => number,
  ) {}

  /** Registers a fresh identity (or the given one) with the backend under the phone's own token. */
  static async register(address: string, getToken: () => Promise<string | null>, options: { key?: DeviceKey; name?: string; now?: () => number } = {}): Promise<PhonePeer> {
    const key = options.key ?? createDeviceKey();
    const backend = syncBindings(address, getToken);
    await backend.mutation("devices:register", { deviceId: key.deviceId, publicKey: key.publicKey, platform: PHONE_PLATFORM, name: options.name ?? "Test iPhone" });
    return new PhonePeer(key, backend, options.now ?? Date.now);
  }

  get deviceId(): string {
    return this.key.deviceId;
  }

  /** The backend calls under this phone's token (for pairing on top of this identity). */
  get calls(): SyncBindings {
    return this.backend;
  }

  /** Trusts a device of the account: its rows are read and the phone's writes are sealed for it. */
  async trust(deviceId: string, publicKey: string): Promise<void> {
    // A low-order key would make every seal and tag for it readable by anyone; the phone refuses it too.
    await sharedSecret(this.key.secretKey, fromBase64Url(publicKey));
    this.trusted.set(deviceId, publicKey);
  }

  private recipients(): [string, string][] {
    return [[this.key.deviceId, this.key.publicKey], ...this.trusted];
  }

  /** One put op for a row, sealed and tagged for every recipient; the phone keeps the row itself too. */
  private async putOp(table: string, rowId: string, value: Record<string, unknown>) {
    this.lamport += 1;
    const rev = this.lamport;
    const fields = { id: `${this.key.deviceId}:${table}:${rowId}:${rev}`, deviceId: this.key.deviceId, table, rowId, kind: "put" as const, rev };
    const payloads: Record<string, EncryptedRecord> = {};
    const auth: Record<string, string> = {};
    for (const [device, publicKey] of this.recipients()) {
      payloads[device] = await encryptRecord(publicKey, utf8.encode(JSON.stringify(value)), { table, rowId, kind: "put" });
      auth[device] = await signOp(this.key.secretKey, publicKey, opAuthMessage(fields, payloads[device]));
    }
    this.rows.set(`${table}:${rowId}`, { rev, origin: this.key.deviceId, value });
    const { deviceId: _sender, ...wire } = fields;
    return { ...wire, payloads: JSON.stringify(payloads), auth: JSON.stringify(auth), ts: this.now() };
  }

  /** Writes rows as one push: [table, row id, value] each. */
  async put(rows: [string, string, Record<string, unknown>][]): Promise<void> {
    const ops = [];
    for (const [table, rowId, value] of rows) ops.push(await this.putOp(table, rowId, value));
    await this.backend.mutation("sync:push", { deviceId: this.key.deviceId, ops });
  }

  /** Hands a request over: the thread (new unless given), the user message and the waiting reply. */
  async writeRequest(request: PhoneRequest): Promise<WrittenRequest> {
    const requestedAt = request.requestedAt ?? this.now();
    const threadId = request.threadId ?? hexId("thr", 10);
    const userId = hexId("msg", 10);
    const replyId = hexId("msg", 10);
    const handoff: Record<string, unknown> = { status: "waiting", kind: request.kind ?? "chat", requestedAt };
    if (request.targetDeviceId !== undefined) handoff.targetDeviceId = request.targetDeviceId;
    const rows: [string, string, Record<string, unknown>][] = [
      ["messages", userId, { id: userId, role: "user", text: request.text, createdAt: requestedAt, threadId }],
      ["messages", replyId, { id: replyId, role: "assistant", text: "", createdAt: requestedAt + 1, handoff, threadId }],
    ];
    const thread = this.rows.get(`threads:${threadId}`)?.value;
    rows.unshift(["threads", threadId, { ...(thread ?? { id: threadId, title: request.title ?? "New chat" }), updatedAt: requestedAt }]);
    await this.put(rows);
    return { threadId, userId, replyId };
  }

  /** Pulls every op since the last pull and keeps what opens for this phone. */
  async pull(): Promise<void> {
    for (;;) {
      const page = await this.backend.query<{ cursor: number; ops: unknown[] }>("sync:pull", { since: this.cursor, excludeDeviceId: this.key.deviceId, limit: 200 });
      for (const raw of page.ops) await this.apply(raw as Record<string, unknown>);
      this.cursor = page.cursor;
      if (page.ops.length < 200) return;
    }
  }

  private async apply(raw: Record<string, unknown>): Promise<void> {
    const op: SyncOp = {
      ...(raw as unknown as SyncOp),
      payloads: typeof raw.payloads === "string" ? JSON.parse(raw.payloads) : null,
      auth: typeof raw.auth === "string" ? JSON.parse(raw.auth) : {},
    };
    const senderKey = this.trusted.get(op.deviceId);
    const payload = op.payloads?.[this.key.deviceId] ?? null;
    const tag = op.auth[this.key.deviceId];
    if (!senderKey || typeof tag !== "string" || !(await verifyOpTag(this.key.secretKey, senderKey, opAuthMessage(op, payload), tag))) {
      this.dropped.push(op.id);
      return;
    }
    if (op.rev > this.lamport) this.lamport = op.rev;
    const key = `${op.table}:${op.rowId}`;
    const held = this.rows.get(key);
    if (held && (held.rev > op.rev || (held.rev === op.rev && held.origin >= op.deviceId))) return;
    let value: Record<string, unknown> | null = null;
    if (op.kind === "put") {
      if (!payload) return;
      value = JSON.parse(text.decode(await decryptRecord(this.key.secretKey, payload, { table: op.table, rowId: op.rowId, kind: "put" })));
    }
    this.rows.set(key, { rev: op.rev, origin: op.deviceId, value });
  }

  /** The row's value as this phone holds it (pull first to see the newest). */
  value(table: string, rowId: string): Record<string, unknown> | undefined {
    return this.rows.get(`${table}:${rowId}`)?.value ?? undefined;
  }

  /** Pulls, then answers the reply message as the phone now sees it. */
  async readReply(request: WrittenRequest): Promise<Record<string, unknown> | undefined> {
    await this.pull();
    return this.value("messages", request.replyId);
  }
}
