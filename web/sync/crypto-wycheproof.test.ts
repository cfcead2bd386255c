// The primitives under the sync format, run over the Wycheproof vectors: every valid case must give its
// expected output and every invalid one must be refused. Each loop reports the ids of the cases that went
// wrong, so one failure names all of them at once.

import { readFileSync } from "node:fs";
import { chacha20poly1305, xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { describe, expect, it } from "vitest";
import { DECRYPTION_FAILED, sameBytes, sharedSecret } from "./crypto";
import { JAVASCRIPT_X25519, platformX25519 } from "./x25519";
import { sodiumX25519 } from "./x25519-sodium";

interface Case {
  tcId: number;
  result: "valid" | "invalid" | "acceptable";
  flags: string[];
  [field: string]: unknown;
}
interface VectorFile {
  numberOfTests: number;
  testGroups: { tagSize?: number; tests: Case[] }[];
}

function load(name: string): { cases: (Case & { group: VectorFile["testGroups"][number] })[]; total: number } {
  const file: VectorFile = JSON.parse(
    readFileSync(new URL(`./testdata/wycheproof/${name}`, import.meta.url), "utf8"),
  );
  const cases = file.testGroups.flatMap((group) => group.tests.map((test) => ({ ...test, group })));
  return { cases, total: file.numberOfTests };
}

const hex = (value: unknown) => Uint8Array.from(Buffer.from(value as string, "hex"));
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b));

async function failureOfAsync(run: () => Promise<unknown>): Promise<string | null> {
  try {
    await run();
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}

function failureOf(run: () => unknown): string | null {
  try {
    run();
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}

const webAssembly = await sodiumX25519();
if (!webAssembly) throw new Error("libsodium's WebAssembly build did not load");

// Hundreds of X25519 operations in plain JavaScript: allow for a busy machine.
describe("Wycheproof", { timeout: 60_000 }, () => {
  it.each([
    ["JavaScript", JAVASCRIPT_X25519],
    ["the platform's", platformX25519(crypto.subtle)],
    ["libsodium's", webAssembly],
  ] as const)("X25519 (%s): every shared secret comes out, every low-order key is refused", async (_, x25519) => {
    const { cases, total } = load("x25519_test.json");
    expect(cases).toHaveLength(total);
    const wrong: string[] = [];
    let refused = 0;
    for (const c of cases) {
      const expected = hex(c.shared);
      const run = () => sharedSecret(hex(c.private), hex(c.public), x25519);
      if (expected.every((byte) => byte === 0)) {
        refused++;
        if ((await failureOfAsync(run)) !== DECRYPTION_FAILED) wrong.push(`${c.tcId}: low-order key not refused`);
      } else {
        const error = await failureOfAsync(run);
        if (error !== null) wrong.push(`${c.tcId}: ${error}`);
        else if (!same(await run(), expected)) wrong.push(`${c.tcId}: wrong shared secret`);
      }
    }
    expect(wrong).toEqual([]);
    expect(refused).toBeGreaterThan(0);
  });

  describe.each([
    ["XChaCha20-Poly1305", "xchacha20_poly1305_test.json", xchacha20poly1305],
    ["ChaCha20-Poly1305", "chacha20_poly1305_test.json", chacha20poly1305],
  ] as const)("%s", (_, file, aead) => {
    it("seals and opens every valid case and refuses to open every invalid one", () => {
      const { cases, total } = load(file);
      expect(cases).toHaveLength(total);
      const wrong: string[] = [];
      for (const c of cases) {
        const sealed = Uint8Array.of(...hex(c.ct), ...hex(c.tag));
        const cipher = () => aead(hex(c.key), hex(c.iv), hex(c.aad));
        if (c.result === "valid") {
          const sealError = failureOf(() => cipher().encrypt(hex(c.msg)));
          const openError = failureOf(() => cipher().decrypt(sealed));
          if (sealError || openError) wrong.push(`${c.tcId}: ${sealError ?? openError}`);
          else {
            if (!same(cipher().encrypt(hex(c.msg)), sealed)) wrong.push(`${c.tcId}: sealed differently`);
            if (!same(cipher().decrypt(sealed), hex(c.msg))) wrong.push(`${c.tcId}: opened differently`);
          }
        } else if (failureOf(() => cipher().decrypt(sealed)) === null) {
          wrong.push(`${c.tcId}: invalid case opened (${c.flags.join(", ")})`);
        }
      }
      expect(wrong).toEqual([]);
    });
  });

  it("HKDF-SHA256: every valid case derives its output, every impossible length is refused", () => {
    const { cases, total } = load("hkdf_sha256_test.json");
    expect(cases).toHaveLength(total);
    const wrong: string[] = [];
    for (const c of cases) {
      const run = () => hkdf(sha256, hex(c.ikm), hex(c.salt), hex(c.info), c.size as number);
      const error = failureOf(run);
      if (c.result === "valid") {
        if (error !== null) wrong.push(`${c.tcId}: ${error}`);
        else if (!same(run(), hex(c.okm))) wrong.push(`${c.tcId}: wrong output`);
      } else if (error === null) {
        wrong.push(`${c.tcId}: invalid case derived a key`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it("HMAC-SHA256: every valid tag matches and every modified one does not", () => {
    const { cases, total } = load("hmac_sha256_test.json");
    expect(cases).toHaveLength(total);
    const wrong: string[] = [];
    for (const c of cases) {
      const length = (c.group.tagSize ?? 256) / 8;
      const computed = hmac(sha256, hex(c.key), hex(c.msg)).slice(0, length);
      const matches = sameBytes(computed, hex(c.tag));
      if (matches !== (c.result === "valid")) wrong.push(`${c.tcId}: ${c.result} case ${matches ? "matched" : "did not match"}`);
    }
    expect(wrong).toEqual([]);
  });
});
