// One sync session's controller: the engine, the mirror and the trust store together, and the
// reconciliation pass that the hook runs with the controller's collections.

import type { DeviceKey } from "./device-key";
import { SyncEngine } from "./sync-engine";
import { mirrorTexts, SyncMirror } from "./sync-mirror";
import type { SyncServerAdapter } from "./sync-server";
import {
  assembleSnapshot,
  indexSnapshot,
  keepLocalImageFields,
  listLive,
  sameAsIndex,
  sameAsSnapshot,
  stateExtras,
  withHeldRows,
  type LiveRows,
  type SnapshotIndex,
  type SyncSnapshot,
  type SyncState,
} from "./sync-snapshot";
import { settledDigest } from "./sync-settled";
import type { SyncStore } from "./sync-store";
import { checkTrustable, isTrustedBy, type TrustStore } from "./trust-store";

export interface SyncControllerOptions {
  key: DeviceKey;
  store: SyncStore;
  server: SyncServerAdapter;
  trustStore: TrustStore;
  userId?: string | null;
  now?: () => number;
  warn?: (message: string, error?: unknown) => void;
}

export interface RunAnswer {
  /** The merged collections, when they differ from the controller's. */
  state?: SyncState;
  /** Seeds the mirror with what the controller adopted; call only when adopting `state`. */
  commit?(): void;
  /** Set when some synced rows couldn't be opened; everything else merged. */
  error?: string;
}

export const undecryptableMessage = (count: number) => `${count} synced items couldn't be decrypted`;

/** The live rows as listed at one engine generation, and their index once a pass needed it. */
interface Listing {
  generation: number;
  live: LiveRows;
  index?: SnapshotIndex;
}

/**
 * Visits every record of a state in order, with marks for the collections it has, until `visit` answers
 * false: two states that visit the same list hold the same records, since the controller replaces a record
 * instead of changing it in place.
 */
function eachRecord(state: SyncState, visit: (record: unknown) => boolean): boolean {
  for (const mark of [state.projects ? "projects" : "", state.projectFiles ? "files" : "", state.artifacts ? "artifacts" : ""]) {
    if (!visit(mark)) return false;
  }
  for (const thread of state.threads) {
    if (!visit(thread)) return false;
    for (const message of thread.messages ?? []) if (!visit(message)) return false;
    if (!visit("/")) return false;
  }
  for (const list of [state.memory, state.projects, state.projectFiles, state.artifacts]) {
    if (!visit("|")) return false;
    for (const record of list ?? []) if (!visit(record)) return false;
  }
  return true;
}

function stateRecords(state: SyncState): unknown[] {
  const records: unknown[] = [];
  eachRecord(state, (record) => records.push(record) > 0);
  return records;
}

/** Whether the state holds exactly these records, compared as it is walked, without a list of its own. */
function holdsRecords(state: SyncState, records: readonly unknown[]): boolean {
  let i = 0;
  return eachRecord(state, (record) => record === records[i++]) && i === records.length;
}

export class SyncController {
  reconciled = false;
  /** Keys of rows the store holds but can't open, from the last snapshot. */
  private held = new Set<string>();
  private listed: Listing | null = null;
  /**
   * The records of the last state a pass found already merged, with removals allowed and every row
   * readable, and the engine generation it was compared at: a pass over the same records while no row
   * was written has nothing to write, remove, open or compare.
   */
  private settled: { records: unknown[]; generation: number } | null = null;
  /** The settled mark found at start, until the first pass compares the collections with it. */
  private startMark: string | null = null;

  private constructor(
    readonly engine: SyncEngine,
    readonly mirror: SyncMirror,
    private readonly key: DeviceKey,
    private readonly trustStore: TrustStore,
  ) {}

  static async start(options: SyncControllerOptions): Promise<SyncController> {
    const engine = new SyncEngine({
      deviceId: options.key.deviceId,
      secretKey: options.key.secretKey,
      store: options.store,
      server: options.server,
      isTrusted: isTrustedBy(options.trustStore),
      userId: options.userId,
      now: options.now,
      warn: options.warn,
    });
    engine.setOwnPublicKey(options.key.publicKey);
    await engine.init();
    let controller: SyncController | null = null;
    const mirror = new SyncMirror(engine, () => controller?.held ?? new Set());
    controller = new SyncController(engine, mirror, options.key, options.trustStore);
    // With the mark standing, the first pass may know every row's value from the collections alone.
    controller.startMark = await engine.settledMark();
    if (controller.startMark === null) await controller.seedFromStore();
    return controller;
  }

  /** Seeds the mirror with the store's snapshot, opening every live row. */
  private async seedFromStore(): Promise<void> {
    const { live } = await this.listing();
    this.held = new Set(live.unreadable);
    const snapshot = assembleSnapshot(live.tables);
    this.mirror.seed(snapshot.threads, snapshot.memory, { projects: snapshot.projects, projectFiles: snapshot.projectFiles, artifacts: snapshot.artifacts });
  }

  /**
   * The first pass after a start on a standing mark: collections with the mark's digest are exactly the
   * live rows, so they seed the mirror and vouch for each row's value; any others seed from the store.
   */
  private async seedAtFirstPass(state: SyncState): Promise<void> {
    const mark = this.startMark;
    this.startMark = null;
    const rows = mirrorTexts(state.threads, state.memory, stateExtras(state));
    // Read again: a session that ended while this one started may have written since the start read it.
    if (settledDigest(state, rows) !== mark || (await this.engine.settledMark()) !== mark) return this.seedFromStore();
    this.mirror.seedTexts(rows);
    this.engine.trustKnownTexts(new Map([...rows].map(([key, row]) => [key, row.text])));
    this.held = new Set();
    this.reconciled = true;
    this.settled = { records: stateRecords(state), generation: this.engine.generation };
  }

  /** Trusts a device: its ops are applied from now on, and the next pull replays the account's history. */
  async trust(deviceId: string, publicKey: string): Promise<void> {
    await checkTrustable(this.key, deviceId, publicKey);
    this.trustStore.add(deviceId, publicKey);
    this.engine.addPeer(deviceId, publicKey);
    await this.engine.replayFromStart();
  }

  untrustedDevices(): { deviceId: string; publicKey: string }[] {
    return this.engine.untrustedDevices();
  }

  /** A reconciliation pass over the controller's collections. */
  async run(state: SyncState): Promise<RunAnswer | null> {
    if (this.startMark !== null) await this.seedAtFirstPass(state);
    const extras = stateExtras(state);
    const removals = this.reconciled;
    const settled = this.settled;
    const unchanged = settled !== null && settled.generation === this.engine.generation && holdsRecords(state, settled.records);
    this.settled = null;
    let rows = unchanged ? null : mirrorTexts(state.threads, state.memory, extras);
    if (rows) await this.mirror.write(state.threads, state.memory, extras, { removals, rows });
    await this.engine.refreshPeers();
    await this.engine.sync();
    if (unchanged && settled.generation === this.engine.generation) {
      this.settled = settled;
      return null;
    }
    rows ??= mirrorTexts(state.threads, state.memory, extras);
    const listing = await this.listing();
    const { live } = listing;
    this.held = new Set(live.unreadable);
    const error = live.unreadable.length ? undecryptableMessage(live.unreadable.length) : undefined;
    let same: boolean | undefined;
    if (!live.unreadable.length) {
      listing.index ??= indexSnapshot(live.tables);
      if (listing.index.exact) same = sameAsIndex(state, rows, listing.index);
    }
    if (same === true) {
      this.reconciled = true;
      if (removals) this.settled = { records: stateRecords(state), generation: listing.generation };
      await this.engine.markSettled(settledDigest(state, rows), listing.generation);
      return null;
    }
    // A row that won't open keeps the controller's record in its place until a newer op replaces it.
    const snapshot = assembleSnapshot(withHeldRows(live.tables, state, live.unreadable));
    if (same ?? sameAsSnapshot(state, snapshot)) {
      this.reconciled = true;
      return error ? { error } : null;
    }
    return { state: adoptedState(state, snapshot), commit: () => this.commit(snapshot), ...(error ? { error } : {}) };
  }

  /** The live rows, listed again only when a row was written since the last listing. */
  private async listing(): Promise<Listing> {
    const generation = this.engine.generation;
    if (this.listed?.generation !== generation) this.listed = { generation, live: await listLive(this.engine) };
    return this.listed;
  }

  private commit(snapshot: SyncSnapshot): void {
    this.settled = null;
    this.mirror.seed(snapshot.threads, snapshot.memory, { projects: snapshot.projects, projectFiles: snapshot.projectFiles, artifacts: snapshot.artifacts });
    this.reconciled = true;
  }
}

function adoptedState(state: SyncState, snapshot: SyncSnapshot): SyncState {
  const adopted: SyncState = { threads: keepLocalImageFields(snapshot.threads, state.threads), memory: snapshot.memory };
  if (state.projects) {
    adopted.projects = snapshot.projects;
    adopted.projectFiles = snapshot.projectFiles;
    if (state.artifacts) adopted.artifacts = snapshot.artifacts;
  }
  return adopted;
}
