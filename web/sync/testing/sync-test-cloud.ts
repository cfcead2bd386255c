// For sync test files: the cloud stand-in started before the file's tests and stopped after them, with
// fresh accounts on it (kept apart from sync-test-device, which the benchmarks load without a test runner).
import { afterAll, beforeAll } from "vitest";
import { startCloudStandIn, type CloudStandIn } from "./cloud-standin";
import { testAccounts } from "./sync-test-device";

export function standInAccounts() {
  let cloud: CloudStandIn | undefined;
  beforeAll(async () => {
    cloud = await startCloudStandIn();
  });
  afterAll(async () => {
    await cloud?.stop();
  });
  const running = () => {
    if (!cloud) throw new Error("the cloud stand-in runs only while the file's tests run");
    return cloud;
  };
  return { ...testAccounts(running), cloud: running };
}
