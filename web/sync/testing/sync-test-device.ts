// Test and bench support: a sync "device" in Node with its own identity, store file and trust store,
// running a `SyncController` against the cloud stand-in, and holding collections the way the page's
// controller does (adopting what a pass answers).

import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Message, Thread } from "@/records/controller-types";
import { MemoryStore } from "@/records/storage";
import type { CloudStandIn } from "./cloud-standin";
import { createDeviceKey, type DeviceKey } from "../device-key";
import { nodeSqlBinding, type NodeSqlBinding } from "./node-sql-binding";
import { SyncController, type RunAnswer } from "../sync-controller";
import { SyncServerAdapter, syncBindings, type SyncBindings } from "../sync-server";
import type { SqlBinding } from "../sql-binding";
import type { SyncState } from "../sync-snapshot";
import { SyncStore } from "../sync-store";
import { storedTrust, type TrustStore } from "../trust-store";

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
  /** Stands between the store and the database (counting or stopping statements). */
  wrapSql?(binding: SqlBinding): SqlBinding;
}

export class TestDevice {
  state: SyncState = { threads: [], memory: [], projects: [], projectFiles: [], artifacts: [] };

  private constructor(
    /** What the engine wrote to the console. */
    readonly warnings: string[],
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
      store: new SyncStore("sqlite:vuri-sync.db", async () => (options.wrapSql ? options.wrapSql(binding) : binding)),
      server: new SyncServerAdapter(options.wrap ? options.wrap(bindings) : bindings),
      trustStore: trust,
      userId: options.userId,
      now: options.now,
      warn: (message) => warnings.push(message),
    });
    return new TestDevice(warnings, key, file, binding, trustStorage, trust, sync);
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

/** Fresh accounts on a running stand-in, each starting devices that are closed with it. */
export function testAccounts(cloud: () => CloudStandIn) {
  let count = 0;
  return {
    async open() {
      count += 1;
      const { auth, client } = await cloud().signIn(`sync-${count}-${Date.now()}@example.com`);
      const getToken = () => auth.getToken();
      const devices: TestDevice[] = [];
      const start = async (options: Omit<DeviceOptions, "address" | "getToken"> = {}) => {
        const device = await TestDevice.start({ address: cloud().url, getToken, ...options });
        devices.push(device);
        return device;
      };
      return { client, getToken, start, close: () => devices.forEach((d) => d.close()) };
    },
  };
}

export async function trustEachOther(a: TestDevice, b: TestDevice): Promise<void> {
  await a.sync.trust(b.key.deviceId, b.key.publicKey);
  await b.sync.trust(a.key.deviceId, a.key.publicKey);
}

export const msg = (id: string, text: string, createdAt: number): Message => ({ id, role: "user", text, createdAt });
export const thread = (id: string, title: string, updatedAt: number, messages: Message[] = []): Thread => ({ id, title, updatedAt, messages });
export const keyWithId = (deviceId: string): DeviceKey => ({ ...createDeviceKey(), deviceId });
