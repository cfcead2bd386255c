// Padded base64url (RFC 4648 §5 alphabet, "=" padding always written): the text form of every key, nonce,
// ciphertext, tag and device id that sync exchanges with the other devices of the account. The reader is
// strict on purpose: a value has exactly one accepted spelling, so a tag or key cannot be smuggled past a
// comparison in a second form, and unpadded text written by other systems is refused instead of guessed at.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const INVALID = "invalid base64";

const ENCODE = new Uint8Array(64);
for (let i = 0; i < 64; i++) ENCODE[i] = ALPHABET.charCodeAt(i);

const PAD = 0x3d; // "="
// Every byte outside the alphabet maps to -1, so one sign test per group finds any bad character.
const DECODE = new Int16Array(256).fill(-1);
for (let i = 0; i < 64; i++) DECODE[ALPHABET.charCodeAt(i)] = i;

// The codec works on the ASCII bytes of the text: the built-in UTF-8 coders convert those far faster than
// building or walking a string character by character, which matters for large records.
const ascii = new TextDecoder();
const bytesOf = new TextEncoder();

// The engine's own codec where the web view has one: several times faster than the loops below on large
// records. Its strict mode refuses what ours refuses, except that it skips white space; the reader below
// catches that by the length of what comes out.
interface NativeBase64 {
  fromBase64?: (text: string, options: { alphabet: "base64url"; lastChunkHandling: "strict" }) => Uint8Array;
}
interface NativeBase64Bytes {
  toBase64?: (options: { alphabet: "base64url" }) => string;
}
const nativeDecode = (Uint8Array as unknown as NativeBase64).fromBase64;
const nativeEncode = (Uint8Array.prototype as unknown as NativeBase64Bytes).toBase64;

/** Whether the engine's codec answers as ours does; both stay usable for tests whatever this says. */
export const NATIVE_BASE64 = typeof nativeDecode === "function" && typeof nativeEncode === "function";

export function toBase64Url(bytes: Uint8Array): string {
  return NATIVE_BASE64 ? nativeEncode!.call(bytes, { alphabet: "base64url" }) : encodeInJavaScript(bytes);
}

export function fromBase64Url(input: string): Uint8Array {
  if (!NATIVE_BASE64) return decodeInJavaScript(input);
  if (typeof input !== "string" || input.length % 4 !== 0) throw new Error(INVALID);
  let out: Uint8Array;
  try {
    out = nativeDecode!.call(Uint8Array, input, { alphabet: "base64url", lastChunkHandling: "strict" });
  } catch {
    throw new Error(INVALID);
  }
  const padding = input.endsWith("==") ? 2 : input.endsWith("=") ? 1 : 0;
  if (out.length !== (input.length / 4) * 3 - padding) throw new Error(INVALID);
  return out;
}

export function encodeInJavaScript(bytes: Uint8Array): string {
  const length = bytes.length;
  const out = new Uint8Array(Math.ceil(length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = ENCODE[n >>> 18];
    out[o++] = ENCODE[(n >>> 12) & 63];
    out[o++] = ENCODE[(n >>> 6) & 63];
    out[o++] = ENCODE[n & 63];
  }
  const rest = length - i;
  if (rest === 1) {
    const n = bytes[i] << 16;
    out[o++] = ENCODE[n >>> 18];
    out[o++] = ENCODE[(n >>> 12) & 63];
    out[o++] = PAD;
    out[o++] = PAD;
  } else if (rest === 2) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out[o++] = ENCODE[n >>> 18];
    out[o++] = ENCODE[(n >>> 12) & 63];
    out[o++] = ENCODE[(n >>> 6) & 63];
    out[o++] = PAD;
  }
  return ascii.decode(out);
}

function sextet(text: Uint8Array, index: number): number {
  const value = DECODE[text[index]];
  if (value < 0) throw new Error(INVALID);
  return value;
}

/**
 * Reads padded base64url in plain JavaScript (`fromBase64Url` is the one to call). Refuses, with "invalid
 * base64": any character outside the alphabet (white space, "+", "/" included), a length that is not a
 * multiple of four, padding that is missing, misplaced or more than the length calls for, and bits left
 * over in the last character that are not zero.
 */
export function decodeInJavaScript(input: string): Uint8Array {
  if (typeof input !== "string" || input.length % 4 !== 0) throw new Error(INVALID);
  if (input.length === 0) return new Uint8Array(0);
  // Any character outside ASCII becomes bytes of 0x80 and above here, which no alphabet entry matches.
  const text = bytesOf.encode(input);
  if (text.length !== input.length) throw new Error(INVALID);
  let padding = 0;
  if (text[text.length - 1] === PAD) padding = text[text.length - 2] === PAD ? 2 : 1;
  const full = text.length - (padding ? 4 : 0);
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let o = 0;
  for (let i = 0; i < full; i += 4) {
    const a = DECODE[text[i]];
    const b = DECODE[text[i + 1]];
    const c = DECODE[text[i + 2]];
    const d = DECODE[text[i + 3]];
    if ((a | b | c | d) < 0) throw new Error(INVALID);
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = n >>> 16;
    out[o++] = (n >>> 8) & 255;
    out[o++] = n & 255;
  }
  if (padding === 2) {
    const a = sextet(text, full);
    const b = sextet(text, full + 1);
    if (b & 15) throw new Error(INVALID);
    out[o] = (a << 2) | (b >>> 4);
  } else if (padding === 1) {
    const a = sextet(text, full);
    const b = sextet(text, full + 1);
    const c = sextet(text, full + 2);
    if (c & 3) throw new Error(INVALID);
    out[o++] = (a << 2) | (b >>> 4);
    out[o] = ((b & 15) << 4) | (c >>> 2);
  }
  return out;
}
