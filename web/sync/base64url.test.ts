import { describe, expect, it } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import refusals from "./testdata/base64url-refusals.json";

// Node's own codec is the independent reference; it writes base64url unpadded, so padding is added back.
function reference(bytes: Uint8Array): string {
  const text = Buffer.from(bytes).toString("base64url");
  return text + "=".repeat((4 - (text.length % 4)) % 4);
}

function pseudoRandomBytes(length: number, seed: number): Uint8Array {
  const out = new Uint8Array(length);
  let state = seed * 2654435761 + 1;
  for (let i = 0; i < length; i++) {
    state = (state * 1103515245 + 12345) >>> 0;
    out[i] = state >>> 24;
  }
  return out;
}

describe("padded base64url", () => {
  it("writes the reference spelling and reads it back for every tail length", () => {
    for (let length = 0; length <= 70; length++) {
      const bytes = pseudoRandomBytes(length, length);
      const text = toBase64Url(bytes);
      expect(text).toBe(reference(bytes));
      expect(fromBase64Url(text)).toEqual(bytes);
    }
  });

  it("uses the URL-safe characters and always pads", () => {
    expect(toBase64Url(new Uint8Array([0xfb, 0xff]))).toBe("-_8=");
    expect(toBase64Url(new Uint8Array([0xff]))).toBe("_w==");
    expect(toBase64Url(new Uint8Array(8))).toBe("AAAAAAAAAAA=");
    expect(toBase64Url(new Uint8Array(32))).toHaveLength(44);
    expect(fromBase64Url("-_8=")).toEqual(new Uint8Array([0xfb, 0xff]));
    expect(fromBase64Url("")).toEqual(new Uint8Array(0));
  });

  it("round-trips a large value", () => {
    const bytes = pseudoRandomBytes(200_000, 7);
    const text = toBase64Url(bytes);
    expect(text === reference(bytes)).toBe(true);
    expect(Buffer.from(fromBase64Url(text)).equals(Buffer.from(bytes))).toBe(true);
  });

  const key = toBase64Url(pseudoRandomBytes(32, 3));
  it.each([["a 32-byte key without its padding", key.slice(0, 43)], ...(refusals as [string, string][])])("refuses %s", (_, text) => {
    expect(() => fromBase64Url(text)).toThrow(/^invalid base64$/);
  });

  it("refuses what is not text", () => {
    expect(() => fromBase64Url(undefined as unknown as string)).toThrow("invalid base64");
    expect(() => fromBase64Url(42 as unknown as string)).toThrow("invalid base64");
  });
});
