// The recovery phrase inside the real web view: the 64 MiB key derivation gives the committed bytes (which
// the reference argon2 program checks on the page's side) while the window goes on painting frames, and
// the envelope seals and opens as the committed one.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repo, runInPage, sandbox } from "./harness";
import { bundleForPage } from "./pages/bundle";

describe("the recovery phrase in the web view", () => {
  it("derives the committed key without stopping the window's frames, and seals and opens the committed envelope", async () => {
    const vectors = JSON.parse(readFileSync(join(repo, "web/sync/testdata/recovery-vectors.json"), "utf8"));
    const run = await runInPage(
      sandbox(),
      async (report, _host, data) => {
        (0, eval)(data.bundle);
        const r = (window as any).morvoRecovery;
        const v = data.vectors;
        let frames = 0;
        let counting = true;
        const tick = () => {
          frames += 1;
          if (counting) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        await new Promise((resolve) => setTimeout(resolve, 100));
        const before = frames;
        const key = await r.phraseKey(v.typed);
        const painted = frames - before;
        counting = false;
        const envelope = await r.sealKeyEnvelope(r.fromBase64Url(v.secretKey), v.deviceId, "", key, { random: () => r.fromBase64Url(v.nonce) });
        const opened = await r.openKeyEnvelope(JSON.parse(v.encEnvelope), v.deviceId, "", key);
        const elsewhere = await r.openKeyEnvelope(JSON.parse(v.encEnvelope), `${v.deviceId}x`, "", key);
        await report({
          phrase: r.newRecoveryPhrase(() => r.fromBase64Url(v.entropy)),
          key: r.toBase64Url(key),
          envelope,
          opened: opened && r.toBase64Url(opened),
          elsewhere,
          keptPainting: painted >= 10 ? true : painted,
        });
      },
      { data: { bundle: await bundleForPage(join(repo, "host/tests/window/pages/recovery-entry.ts"), "morvoRecovery"), vectors }, timeoutMs: 110_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports).toEqual([
      { phrase: vectors.phrase, key: vectors.key, envelope: vectors.envelope, opened: vectors.secretKey, elsewhere: null, keptPainting: true },
    ]);
  });
});
