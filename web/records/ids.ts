// Identifiers of stored records: a short prefix, "_" and lower-case hex from the platform's cryptographic
// random source. Ten bytes for threads and messages (they are the most numerous), eight for the rest.

export type RandomBytes = (length: number) => Uint8Array;

export const cryptoRandomBytes: RandomBytes = (length) => crypto.getRandomValues(new Uint8Array(length));

export function makeId(prefix: string, bytes = 8, random: RandomBytes = cryptoRandomBytes): string {
  let hex = "";
  for (const byte of random(bytes)) hex += byte.toString(16).padStart(2, "0");
  return `${prefix}_${hex}`;
}
