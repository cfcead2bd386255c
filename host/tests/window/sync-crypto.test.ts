// The sync cryptography inside the real web view, where records are sealed in libsodium's WebAssembly build
// and the platform's crypto is the fallback: the page's check must pick the first, both must give the golden
// records byte for byte, the engine's own base64url codec must refuse what ours refuses, and the two faults
// this web view's crypto has (a PKCS#8 key starting with a 0 byte does not import; generation fails now and
// then) must not show.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repo, runInPage, sandbox } from "./harness";
import { bundleForPage } from "./pages/bundle";

describe("sync cryptography in the web view", () => {
  it("picks WebAssembly, reproduces the golden records and tags on it and on the platform, and survives the web view's faults", async () => {
    const vectors = JSON.parse(readFileSync(join(repo, "web/sync/testdata/sync-crypto-vectors.json"), "utf8"));
    const refusals = JSON.parse(readFileSync(join(repo, "web/sync/testdata/base64url-refusals.json"), "utf8"));
    const run = await runInPage(
      sandbox(),
      async (report, _host, data) => {
        (0, eval)(data.bundle);
        const c = (window as any).morvoSyncCrypto;
        const { vectors, refusals } = data;
        const x = await c.pageX25519();
        const platform = c.platformX25519(crypto.subtle);
        const bytes = (text: string) => c.fromBase64Url(text);
        const device = (name: string) => {
          const found = vectors.devices.find((d: any) => d.name === name);
          return { secretKey: bytes(found.secretKey), publicKey: found.publicKey };
        };
        const wrong: string[] = [];
        for (const backend of [x, platform]) {
          for (const v of vectors.records) {
            const given = [bytes(v.ephemeralSecretKey), bytes(v.nonce)];
            const record = await c.encryptRecord(device(v.recipient).publicKey, new TextEncoder().encode(v.plaintext), v.context, {
              random: () => given.shift(),
              labels: vectors.labels,
              x25519: backend,
            });
            if (JSON.stringify(record) !== JSON.stringify(v.record)) wrong.push(`${backend.kind} sealed ${v.context.table}`);
            const opened = await c.decryptRecord(device(v.recipient).secretKey, v.record, v.context, { labels: vectors.labels, x25519: backend });
            if (new TextDecoder().decode(opened) !== v.plaintext) wrong.push(`${backend.kind} opened ${v.context.table}`);
          }
        }
        // The engine's codec writes what ours writes and refuses what ours refuses.
        for (let length = 0; length <= 70; length++) {
          const sample = Uint8Array.from({ length }, (_, i) => (i * 151 + length) & 255);
          const text = c.toBase64Url(sample);
          if (text !== c.encodeInJavaScript(sample) || c.fromBase64Url(text).join() !== sample.join()) wrong.push(`base64url of ${length} bytes`);
        }
        for (const [name, text] of refusals) {
          let message = "";
          try {
            c.fromBase64Url(text);
          } catch (error) {
            message = String((error as Error).message);
          }
          if (message !== "invalid base64") wrong.push(`base64url accepted ${name}`);
        }
        for (const v of vectors.operations) {
          const message = c.opAuthMessage(v.op, v.payload, vectors.labels);
          if ((await c.signOp(device(v.sender).secretKey, device(v.receiver).publicKey, message, vectors.labels)) !== v.tag) wrong.push(`tag ${v.op.kind}`);
          if (!(await c.verifyOpTag(device(v.receiver).secretKey, device(v.sender).publicKey, message, v.tag, vectors.labels))) wrong.push(`verify ${v.op.kind}`);
        }
        // Secrets whose first byte is 0: the web view refuses their PKCS#8 form, the page must not care.
        let zeroFirst = 0;
        for (let i = 0; i < 20; i++) {
          const secret = crypto.getRandomValues(new Uint8Array(32));
          secret[0] = 0;
          const peer = await c.JAVASCRIPT_X25519.publicKey(crypto.getRandomValues(new Uint8Array(32)));
          const ok =
            (await platform.publicKey(secret)).join() === (await c.JAVASCRIPT_X25519.publicKey(secret)).join() &&
            (await platform.sharedSecret(secret, peer)).join() === (await c.JAVASCRIPT_X25519.sharedSecret(secret, peer)).join() &&
            (await x.sharedSecret(secret, peer)).join() === (await c.JAVASCRIPT_X25519.sharedSecret(secret, peer)).join();
          if (ok) zeroFirst++;
        }
        // Enough fresh records that the web view's occasional failed generation comes up.
        const recipient = device("mac");
        let opened = 0;
        for (let i = 0; i < 1500; i++) {
          // Sealed on the platform and opened on the page's choice, so each side reads the other's records.
          const record = await c.encryptRecord(recipient.publicKey, Uint8Array.of(i & 255), { table: "t", rowId: String(i), kind: "put" }, { x25519: platform });
          const back = await c.decryptRecord(recipient.secretKey, record, { table: "t", rowId: String(i), kind: "put" });
          if (back.length === 1 && back[0] === (i & 255)) opened++;
        }
        await report({ kind: x.kind, native: c.NATIVE_BASE64, wrong, zeroFirst, opened });
      },
      { data: { bundle: await bundleForPage(join(repo, "host/tests/window/pages/sync-crypto-entry.ts"), "morvoSyncCrypto"), vectors, refusals }, timeoutMs: 110_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports).toEqual([{ kind: "webassembly", native: true, wrong: [], zeroFirst: 20, opened: 1500 }]);
  });
});
