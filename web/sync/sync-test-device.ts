// Test and bench support: a sync "device" in Node with its own identity, store file and trust store,
// running a `SyncController` against the cloud stand-in, and holding collections the way the page's
// controller does (adopting what a pass answers).

import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { MemoryStore } from "@/engine/controller/storage";
import { createDeviceKey, type DeviceKey } from "./device-key";
import { nodeSqlBinding, type NodeSqlBinding } from "./node-sql-binding";
import { SyncController, type RunAnswer } from "./sync-controller";
import { SyncServerAdapter, syncBindings, type SyncBindings } from "./sync-server";
import type { SyncState } from "./sync-snapshot";
import { SyncStore } from "./sync-store";
import { storedTrust, type TrustStore } from "./trust-store";

export const tempDatabase = (name = "sync.db") => join(mkdtempSync(join(tmpdir(), "vuri-sync-")), name);

export interface DeviceOptions {
  /** The stand-in's base address. */
  address: string;
  getToken(): Promise<string | null>;
  key?: DeviceKey;
  file?: string;
  trustStorage?: MemoryStore;
  userId?: string;
  /** Stands between the engine and the backend (a relay that reorders, a counter of calls). */
  wrap?(bindings: SyncBindings): SyncBindings;
  now?: () => number;
}

export class TestDevice {
  state: SyncState = { threads: [], memory: [], projects: [], projectFiles: [], artifacts: [] };
  readonly warnings: string[] = [];

  private constructor(
    readonly key: DeviceKey,
    readonly file: string,
    readonly binding: NodeSqlBinding,
    readonly trustStorage: MemoryStore,
    readonly trust: TrustStore,
    readonly sync: SyncController,
  ) {}

  static async start(options: DeviceOptions): Promise<TestDevice> {
    const key = options.key ?? createDeviceKey();
    const file = options.file ?? tempDatabase();
    const binding = nodeSqlBinding(file);
    const trustStorage = options.trustStorage ?? new MemoryStore();
    const trust = storedTrust(trustStorage);
    const bindings = syncBindings(options.address, options.getToken);
    const warnings: string[] = [];
    const sync = await SyncController.start({
      key,
      store: new SyncStore("sqlite:vuri-sync.db", async () => binding),
      server: new SyncServerAdapter(options.wrap ? options.wrap(bindings) : bindings),
      trustStore: trust,
      userId: options.userId,
      now: options.now,
      warn: (message) => warnings.push(message),
    });
    const device = new TestDevice(key, file, binding, trustStorage, trust, sync);
    device.warnings.push(...warnings);
    return device;
  }

  /** A pass, adopting its answer as the page's controller would with nothing changed meanwhile. */
  async pass(): Promise<RunAnswer | null> {
    const answer = await this.sync.run(this.state);
    if (answer?.state && answer.commit) {
      answer.commit();
      this.state = { ...this.state, ...answer.state };
    }
    return answer;
  }

  close(): void {
    this.binding.close();
  }
}
