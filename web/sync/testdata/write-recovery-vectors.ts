// Writes recovery-vectors.json: a phrase made from fixed entropy, the key it derives, and the key envelope
// that seals a fixed secret key for a fixed device id under a fixed nonce. The phone application has to
// derive and open the same bytes; recovery-golden.test.ts holds this code to the file. Every input comes
// from a fixed text, so running this again writes the same file unless the format itself changed.
//
//   cd web && JITI_ALIAS="{\"@\":\"$PWD\"}" npx jiti sync/testdata/write-recovery-vectors.ts

import { writeFileSync } from "node:fs";
import { sha256 } from "@noble/hashes/sha2.js";
import { toBase64Url } from "../base64url";
import { deviceKeyFromSecret } from "../device-key";
import { RECOVERY_LABELS } from "../labels";
import { PHRASE_KEY_COST, newRecoveryPhrase, normalisePhrase, phraseKey, sealKeyEnvelope } from "../recovery";

const utf8 = new TextEncoder();
const fixed = (seed: string) => sha256(utf8.encode(`morvo recovery vectors: ${seed}`));

const entropy = fixed("entropy").slice(0, 16);
const phrase = newRecoveryPhrase(() => entropy);
// How a person might type it back: capitals, a line break, doubled and trailing blanks.
const words = phrase.split(" ");
const typed = `  ${words.slice(0, 6).join(" ").toUpperCase()}\n${words.slice(6).join("  ")} `;
const secretKey = fixed("secret key");
const deviceId = toBase64Url(fixed("device id").slice(0, 8));
const nonce = fixed("nonce").slice(0, 24);
const key = await phraseKey(phrase);
const envelope = await sealKeyEnvelope(secretKey, deviceId, phrase, key, { random: () => nonce });

const vectors = {
  about:
    "Recovery phrase vectors. Binary values are padded base64url; texts are UTF-8. The key is Argon2id of the normalised phrase with the salt and cost given; the envelope is XChaCha20-Poly1305 of the secret key under that key with the nonce given and the associated data envelopePrefix + deviceId.",
  labels: RECOVERY_LABELS,
  cost: PHRASE_KEY_COST,
  entropy: toBase64Url(entropy),
  phrase,
  typed,
  normalised: normalisePhrase(typed),
  key: toBase64Url(key),
  deviceId,
  secretKey: toBase64Url(secretKey),
  publicKey: deviceKeyFromSecret(secretKey).publicKey,
  nonce: toBase64Url(nonce),
  associatedData: RECOVERY_LABELS.envelopePrefix + deviceId,
  envelope,
  encEnvelope: JSON.stringify(envelope),
};

writeFileSync(new URL("./recovery-vectors.json", import.meta.url), `${JSON.stringify(vectors, null, 2)}\n`);
