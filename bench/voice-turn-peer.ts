// The peer of bench/voice-turn: the steps of a spoken turn that no implementation can skip, on the same
// chat server stand-in: the 1.1 s of silence after the last recognised word that ends an utterance, curl
// reading the stream until the first sentence is complete, and espeak-ng writing that sentence until its
// first audible sample.

import { spawn } from "node:child_process";
import { LOUD } from "../web/voice/testing/call-audio";
import { FIRST_SENTENCE, USER_SENTENCE } from "../host/tests/window/voice-call-rig";

export const SILENCE_RULE_MS = 1100;

export interface PeerTurn {
  total: number;
  stream: number;
  synthesis: number;
}

/** curl asks the stand-in as the call does; ms from its start until the first sentence has arrived. */
export function curlFirstSentence(baseUrl: string): Promise<number> {
  const body = JSON.stringify({ stream: true, messages: [{ role: "user", content: USER_SENTENCE }] });
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const child = spawn("curl", ["-sN", "-H", "content-type: application/json", "-d", body, `${baseUrl}/chat/completions`]);
    let text = "";
    let done = false;
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => {
      text += chunk;
      const pieces = [...text.matchAll(/"content":"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`)).join("");
      if (!done && pieces.includes(FIRST_SENTENCE.trim())) {
        done = true;
        resolve(performance.now() - start);
        child.kill();
      }
    });
    child.on("error", reject);
    child.on("close", () => done || reject(new Error(`curl never saw the first sentence: ${text}`)));
  });
}

/** ms from espeak-ng's start until the first audible sample of the sentence on its standard output. */
export function espeakFirstAudio(sentence: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const child = spawn("espeak-ng", ["-v", "en-us", "--stdout", sentence]);
    // The WAV header comes first; the samples follow it as 16-bit little-endian values.
    let seen: Buffer = Buffer.alloc(0);
    let scanned = 44;
    let done = false;
    child.stdout.on("data", (chunk: Buffer) => {
      if (done) return;
      seen = Buffer.concat([seen, chunk]);
      for (; scanned + 1 < seen.length; scanned += 2) {
        if (Math.abs(seen.readInt16LE(scanned)) > LOUD) {
          done = true;
          resolve(performance.now() - start);
          return;
        }
      }
    });
    child.on("error", reject);
    child.on("close", () => done || reject(new Error("espeak-ng wrote no audible sample")));
  });
}

/** `turns` peer turns after one of each step to warm up. */
export async function peerTurns(baseUrl: string, turns: number): Promise<PeerTurn[]> {
  await curlFirstSentence(baseUrl);
  await espeakFirstAudio(FIRST_SENTENCE);
  const peers: PeerTurn[] = [];
  for (let i = 0; i < turns; i++) {
    const stream = await curlFirstSentence(baseUrl);
    const synthesis = await espeakFirstAudio(FIRST_SENTENCE);
    peers.push({ total: SILENCE_RULE_MS + stream + synthesis, stream, synthesis });
  }
  return peers;
}
