// Release signing keys stay with whoever signs releases: no file the repository tracks may hold a minisign
// secret key, whether or not it is password-protected, under any name.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const repo = fileURLToPath(new URL("..", import.meta.url));

/** A minisign secret key's second line decodes to "Ed", two bytes of key derivation, then "B2". */
export function holdsMinisignSecretKey(text: string): boolean {
  for (const line of text.split(/\r?\n/)) {
    const candidate = line.trim();
    if (candidate.length < 100 || !/^[A-Za-z0-9+/]+={0,2}$/.test(candidate)) continue;
    const bytes = Buffer.from(candidate, "base64");
    if (bytes.length >= 6 && bytes.subarray(0, 2).toString("latin1") === "Ed" && bytes.subarray(4, 6).toString("latin1") === "B2") {
      return true;
    }
  }
  return false;
}

describe("the repository", () => {
  it("recognises minisign secret keys, with and without a password, and nothing else", () => {
    // Shapes of real keys: encrypted ("Sc") and not (two zero bytes), and a public key, which is not secret.
    const secret = (kdf: string) => Buffer.concat([Buffer.from("Ed" + kdf + "B2", "latin1"), Buffer.alloc(150, 7)]).toString("base64");
    expect(holdsMinisignSecretKey(`untrusted comment: minisign encrypted secret key\n${secret("Sc")}\n`)).toBe(true);
    expect(holdsMinisignSecretKey(`untrusted comment: anything\n${secret("\0\0")}\n`)).toBe(true);
    expect(holdsMinisignSecretKey("untrusted comment: minisign public key 9EDC5B96F22D0B20\nRWQgCy3yllvcnkH6/c0YslwVFG48zS+lSkF90oNwY348Ga209LT4TAbf\n")).toBe(false);
  });

  it("tracks no minisign secret key", () => {
    const files = execFileSync("git", ["ls-files", "-z"], { cwd: repo, encoding: "utf8", maxBuffer: 64 << 20 }).split("\0").filter(Boolean);
    expect(files.length).toBeGreaterThan(100);
    const holding = files.filter((file) => {
      let text: string;
      try {
        text = readFileSync(join(repo, file), "latin1");
      } catch {
        return false; // listed but deleted in the working tree
      }
      return holdsMinisignSecretKey(text);
    });
    expect(holding).toEqual([]);
  });
});
