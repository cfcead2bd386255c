import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { argon2id, argon2idAsync } from "@noble/hashes/argon2.js";
import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import { describe, expect, it, vi } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import { createDeviceKey, deviceKeyFromSecret } from "./device-key";
import { RECOVERY_LABELS } from "./labels";
import type { StoredKeyEnvelope } from "./pairing-calls";
import {
  createRecoveryPhrase,
  newRecoveryPhrase,
  normalisePhrase,
  openKeyEnvelope,
  phraseKey,
  restoreFromRecoveryPhrase,
  sealKeyEnvelope,
  type EnvelopeCalls,
} from "./recovery";

// Each phrase key is a memory-hard derivation that takes seconds on its own: beside other suites on a busy
// machine a case that derives several can pass the runner's usual limit long before anything is wrong.
vi.setConfig({ testTimeout: 180_000 });

/** Debian's reference program: Argon2id with the phrase salt, 3 passes, 2^16 KiB, one lane, 32 bytes. */
function referenceKey(password: Uint8Array): string {
  const run = spawnSync("argon2", [RECOVERY_LABELS.salt, "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r"], { input: password });
  if (run.status !== 0) throw new Error(`argon2 failed (${run.status}): ${run.stderr}`);
  return run.stdout.toString().trim();
}

const utf8 = new TextEncoder();

describe("the phrase key", () => {
  // One derivation per case costs seconds: a plain phrase and one that normalisation changes (NFKD of a
  // precomposed letter and of a full-width one, capitals and blanks).
  it.each([
    { typed: "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", normalised: null },
    { typed: "  Café\u3000ＡＢＣ  zoo\n", normalised: "cafe\u0301 abc zoo" },
  ])("matches the reference program for $typed", async ({ typed, normalised }) => {
    const text = normalised ?? typed;
    expect(normalisePhrase(typed)).toBe(text);
    expect(bytesToHex(await phraseKey(typed))).toBe(referenceKey(utf8.encode(text)));
  });

  it("runs RFC 9106's Argon2id vector through the library, in both forms", async () => {
    const fill = (byte: number, length: number) => new Uint8Array(length).fill(byte);
    const options = { t: 3, m: 32, p: 4, dkLen: 32, key: fill(3, 8), personalization: fill(4, 12) };
    const expected = "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659";
    expect(bytesToHex(argon2id(fill(1, 32), fill(2, 16), options))).toBe(expected);
    expect(bytesToHex(await argon2idAsync(fill(1, 32), fill(2, 16), options))).toBe(expected);
  });
});

describe("new phrases", () => {
  // The standard's English vectors for 128 bits of entropy.
  it.each([
    ["00000000000000000000000000000000", "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"],
    ["7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow"],
    ["80808080808080808080808080808080", "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"],
    ["ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"],
    ["9e885d952ad362caeb4efe34a8e91bd2", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"],
    ["c0ba5a8e914111210f2bd131f3d5e08d", "scheme spot photo card baby mountain device kick cradle pact join borrow"],
    ["f30f8c1da665478f49b001d94c5fc452", "vessel ladder alter error federal sibling chat ability sun glass valve picture"],
  ])("entropy %s gives its twelve words", (hex, words) => {
    const random = vi.fn((length: number) => hexToBytes(hex).slice(0, length));
    expect(newRecoveryPhrase(random)).toBe(words);
    expect(random).toHaveBeenCalledWith(16);
  });

  it("differ from one another by default and have twelve single-spaced words", () => {
    const a = newRecoveryPhrase();
    expect(a.split(" ")).toHaveLength(12);
    expect(a).toBe(normalisePhrase(a));
    expect(newRecoveryPhrase()).not.toBe(a);
  });
});

describe("normalisation", () => {
  it.each([
    ["capitals", "Zoo ZOO zoo", "zoo zoo zoo"],
    ["doubled spaces", "zoo  zoo   wrong", "zoo zoo wrong"],
    ["a line break", "zoo\nzoo\r\nwrong", "zoo zoo wrong"],
    ["a tab and blanks at the ends", " \tzoo zoo wrong \n", "zoo zoo wrong"],
    ["a no-break space", "zoo\u00a0wrong", "zoo wrong"],
    ["NFKD of a precomposed letter", "caf\u00e9", "cafe\u0301"],
    ["NFKD of a ligature", "\ufb01nd", "find"],
  ])("%s", (_why, typed, expected) => {
    expect(normalisePhrase(typed)).toBe(expected);
  });
});

// Envelope cases use a fixed key so that only the cases that are about derivation pay for it.
const sealingKey = new Uint8Array(32).fill(7);
const otherKey = new Uint8Array(32).fill(8);

describe("key envelopes", () => {
  it("open only under the device id and key they were sealed with", async () => {
    const secret = createDeviceKey().secretKey;
    const envelope = await sealKeyEnvelope(secret, "A", "", sealingKey);
    expect(envelope.v).toBe(1);
    expect(fromBase64Url(envelope.nonce)).toHaveLength(24);
    expect(fromBase64Url(envelope.ct)).toHaveLength(48);
    expect(await openKeyEnvelope(envelope, "A", "", sealingKey)).toEqual(secret);
    expect(await openKeyEnvelope(envelope, "B", "", sealingKey)).toBeNull();
    expect(await openKeyEnvelope(envelope, "A", "", otherKey)).toBeNull();
  });

  it("answer null for anything malformed, and don't look at the version", async () => {
    const envelope = await sealKeyEnvelope(new Uint8Array(32).fill(1), "A", "", sealingKey);
    const flipped = fromBase64Url(envelope.ct);
    flipped[0] ^= 1;
    for (const broken of [
      { ...envelope, ct: toBase64Url(flipped) },
      { ...envelope, nonce: envelope.nonce.slice(4) },
      { ...envelope, ct: envelope.ct.slice(0, -4) },
      { ...envelope, ct: `${envelope.ct.slice(0, -1)}=` },
      { v: 1 },
      null,
      "text",
    ]) {
      expect(await openKeyEnvelope(broken, "A", "", sealingKey)).toBeNull();
    }
    expect(await openKeyEnvelope({ ...envelope, v: 2 }, "A", "", sealingKey)).toEqual(new Uint8Array(32).fill(1));
  });
});

function fakeCalls(entries: StoredKeyEnvelope[] = []): EnvelopeCalls & { stored: StoredKeyEnvelope[] } {
  const stored = [...entries];
  return {
    stored,
    putKeyEnvelope: vi.fn(async (args: StoredKeyEnvelope) => {
      stored.push(args);
    }),
    listKeyEnvelopes: vi.fn(async () => stored),
  };
}

describe("creating and restoring", () => {
  it("stores this device's key under the new phrase, and the phrase brings it back with the id", async () => {
    const device = createDeviceKey();
    const other = createDeviceKey();
    const calls = fakeCalls();
    const phrase = await createRecoveryPhrase(calls, device);
    expect(phrase.split(" ")).toHaveLength(12);
    expect(calls.stored.map((e) => e.deviceId)).toEqual([device.deviceId]);
    const key = await phraseKey(phrase);
    // Ahead of it: an entry that isn't JSON, one for another id that this phrase didn't seal, and a copy of
    // this device's envelope filed under another id; behind it, another device sealed with the same phrase.
    calls.stored.unshift(
      { deviceId: "junk", encEnvelope: "{not json" },
      { deviceId: other.deviceId, encEnvelope: JSON.stringify(await sealKeyEnvelope(other.secretKey, other.deviceId, "", otherKey)) },
      { deviceId: "moved", encEnvelope: calls.stored[0].encEnvelope },
    );
    const third = createDeviceKey();
    calls.stored.push({ deviceId: third.deviceId, encEnvelope: JSON.stringify(await sealKeyEnvelope(third.secretKey, third.deviceId, "", key)) });
    const restored = await restoreFromRecoveryPhrase(calls, `  ${phrase.toUpperCase()}  `);
    expect(restored).toEqual([device, third]);
  });

  it("fails with the backend's error and answers no phrase when the envelope can't be stored", async () => {
    const calls = fakeCalls();
    calls.putKeyEnvelope = async () => {
      throw new Error("devices:putKeyEnvelope failed");
    };
    await expect(createRecoveryPhrase(calls, createDeviceKey())).rejects.toThrow("devices:putKeyEnvelope failed");
  });

  it("answers nothing for an account without envelopes", async () => {
    expect(await restoreFromRecoveryPhrase(fakeCalls(), "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong")).toEqual([]);
  });
});

// The committed vectors are what the phone application must reproduce; the key is also checked against the
// reference program, so a fault shared by this code and the file shows up.
describe("the committed vectors", () => {
  const vectors = JSON.parse(readFileSync(new URL("./testdata/recovery-vectors.json", import.meta.url), "utf8"));

  it("fix the labels' lengths and the phrase the entropy gives", () => {
    expect(vectors.labels).toEqual(RECOVERY_LABELS);
    expect(RECOVERY_LABELS.salt).toMatch(/^[\x20-\x7e]{16}$/);
    expect(RECOVERY_LABELS.envelopePrefix).toMatch(/^[\x20-\x7e]{16}\|$/);
    expect(newRecoveryPhrase(() => fromBase64Url(vectors.entropy))).toBe(vectors.phrase);
    expect(normalisePhrase(vectors.typed)).toBe(vectors.normalised);
    expect(vectors.normalised).toBe(vectors.phrase);
  });

  it("derive the key from the typed phrase and seal and open the envelope bit for bit", async () => {
    const key = await phraseKey(vectors.typed);
    expect(toBase64Url(key)).toBe(vectors.key);
    expect(bytesToHex(key)).toBe(referenceKey(utf8.encode(vectors.normalised)));
    const secret = fromBase64Url(vectors.secretKey);
    const envelope = await sealKeyEnvelope(secret, vectors.deviceId, "", key, { random: () => fromBase64Url(vectors.nonce) });
    expect(envelope).toEqual(vectors.envelope);
    expect(JSON.stringify(envelope)).toBe(vectors.encEnvelope);
    const opened = await openKeyEnvelope(JSON.parse(vectors.encEnvelope), vectors.deviceId, "", key);
    expect(opened && deviceKeyFromSecret(opened).publicKey).toBe(vectors.publicKey);
  });
});
