// The keychain commands through the real window's bridge, on the file store that a setting names.
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { runInPage, sandbox } from "./harness";

describe("keychain commands", () => {
  it("answer null for a missing item, store and replace items, and keep them across a restart", async () => {
    const box = sandbox();
    const file = join(box.dir, "secrets", "store.json");
    const env = { MORVO_SECRET_STORE_FILE: file };
    const first = await runInPage(
      box,
      async (report) => {
        const shell = (window as any).__MORVO_INTERNALS__;
        const missing = await shell.invoke("secret_get", { name: "device-id" });
        await shell.invoke("secret_set", { name: "device-id", value: "first" });
        await shell.invoke("secret_set", { name: "device-secret", value: "c2VjcmV0" });
        await shell.invoke("secret_set", { name: "device-id", value: "AAECAwQFBgc=" });
        const refused = await shell.invoke("secret_set", { name: "device-id" }).catch((error: unknown) => error);
        await report({ missing, id: await shell.invoke("secret_get", { name: "device-id" }), refused });
      },
      { env },
    );
    expect(first.code, first.stderr).toBe(0);
    expect(first.reports).toEqual([
      { missing: null, id: "AAECAwQFBgc=", refused: expect.stringMatching(/^invalid args `value` for command `secret_set`/) },
    ]);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(JSON.parse(readFileSync(file, "utf8"))).toEqual({ "device-id": "AAECAwQFBgc=", "device-secret": "c2VjcmV0" });

    const second = await runInPage(
      box,
      async (report) => {
        const shell = (window as any).__MORVO_INTERNALS__;
        await report({ secret: await shell.invoke("secret_get", { name: "device-secret" }) });
      },
      { env },
    );
    expect(second.reports).toEqual([{ secret: "c2VjcmV0" }]);
    // No secret reaches the application's own output (the first run never reports it).
    expect(first.stdout + first.stderr + second.stderr).not.toContain("c2VjcmV0");
  });
});
