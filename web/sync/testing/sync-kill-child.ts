// Test support, run in a child process: a device that runs one pass and kills itself (SIGKILL) just
// before its n-th database statement, so a test can look at what a crash at that point leaves behind.
// With n = 0 it runs the whole pass and prints how many statements it took.

import { MemoryStore } from "@/records/storage";
import { decodeSecretKey, deviceKeyFromSecret } from "../device-key";
import type { SqlBinding } from "../sql-binding";
import type { SyncState } from "../sync-snapshot";
import { TestDevice } from "./sync-test-device";
import { storedTrust } from "../trust-store";

export interface KillChildConfig {
  address: string;
  token: string;
  secret: string;
  deviceId: string;
  file: string;
  peer: { deviceId: string; publicKey: string };
  state: SyncState;
  killAt: number;
}

export async function main(config: KillChildConfig): Promise<void> {
  const trustStorage = new MemoryStore();
  storedTrust(trustStorage).add(config.peer.deviceId, config.peer.publicKey);
  let armed = false;
  let count = 0;
  const counted = (binding: SqlBinding): SqlBinding => {
    const step = () => {
      if (!armed) return;
      count += 1;
      if (count === config.killAt) process.kill(process.pid, "SIGKILL");
    };
    return {
      execute: (query, values) => (step(), binding.execute(query, values)),
      select: <T,>(query: string, values?: readonly (string | number | boolean | null)[]) => (step(), binding.select<T>(query, values)),
    };
  };
  const device = await TestDevice.start({
    address: config.address,
    getToken: async () => config.token,
    key: { ...deviceKeyFromSecret(decodeSecretKey(config.secret)), deviceId: config.deviceId },
    file: config.file,
    trustStorage,
    wrapSql: counted,
  });
  device.state = config.state;
  armed = true;
  await device.pass();
  armed = false;
  device.close();
  process.stdout.write(`statements ${count}\n`);
}
