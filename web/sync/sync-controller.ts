// One sync session's controller: the engine, the mirror and the trust store together, and the
// reconciliation pass that the hook runs with the controller's collections.

import type { DeviceKey } from "./device-key";
import { SyncEngine } from "./sync-engine";
import { SyncMirror } from "./sync-mirror";
import type { SyncServerAdapter } from "./sync-server";
import { assembleSnapshot, keepLocalImageFields, listLive, sameAsSnapshot, stateExtras, withHeldRows, type SyncSnapshot, type SyncState } from "./sync-snapshot";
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

export class SyncController {
  reconciled = false;
  /** Keys of rows the store holds but can't open, from the last snapshot. */
  private held = new Set<string>();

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
    const live = await listLive(engine);
    controller.held = new Set(live.unreadable);
    const snapshot = assembleSnapshot(live.tables);
    mirror.seed(snapshot.threads, snapshot.memory, { projects: snapshot.projects, projectFiles: snapshot.projectFiles, artifacts: snapshot.artifacts });
    return controller;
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
    const extras = stateExtras(state);
    await this.mirror.write(state.threads, state.memory, extras, { removals: this.reconciled });
    await this.engine.refreshPeers();
    await this.engine.sync();
    const live = await listLive(this.engine);
    this.held = new Set(live.unreadable);
    // A row that won't open keeps the controller's record in its place until a newer op replaces it.
    const snapshot = assembleSnapshot(withHeldRows(live.tables, state, live.unreadable));
    const error = live.unreadable.length ? undecryptableMessage(live.unreadable.length) : undefined;
    if (sameAsSnapshot(state, snapshot)) {
      this.reconciled = true;
      return error ? { error } : null;
    }
    return { state: adoptedState(state, snapshot), commit: () => this.commit(snapshot), ...(error ? { error } : {}) };
  }

  private commit(snapshot: SyncSnapshot): void {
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
