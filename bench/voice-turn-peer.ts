// The peer of bench/voice-turn: the steps of a spoken turn that no implementation can skip, on the same
// chat server stand-in: the 1.1 s of silence after the last recognised word that ends an utterance, a running
// client reading the stream until the first sentence is complete, and a running libespeak-ng session (the
// speech bench program, started once, as our host's synthesiser is) speaking that sentence until its first
// audible sample. Neither side pays a process start per turn.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { LOUD } from "../web/voice/testing/call-audio";
import { FIRST_SENTENCE, USER_SENTENCE } from "../host/tests/window/voice-call-rig";
import { buildDir } from "./in-web-view";

export const SILENCE_RULE_MS = 1100;

export interface PeerTurn {
  total: number;
  stream: number;
  synthesis: number;
}

/** The chat request as the call sends it, read by this process; ms from its start until the first sentence. */
export async function streamFirstSentence(baseUrl: string): Promise<number> {
  const start = performance.now();
  const response = await fetch(`${baseUrl}/chat/completions`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ stream: true, messages: [{ role: "user", content: USER_SENTENCE }] }),
  });
  if (!response.ok || !response.body) throw new Error(`the chat server answered ${response.status}`);
  const decoder = new TextDecoder();
  let text = "";
  for await (const chunk of response.body) {
    text += decoder.decode(chunk, { stream: true });
    const pieces = [...text.matchAll(/"content":"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`)).join("");
    if (pieces.includes(FIRST_SENTENCE.trim())) {
      const spent = performance.now() - start;
      await response.body.cancel().catch(() => {});
      return spent;
    }
  }
  throw new Error(`the stream never held the first sentence: ${text}`);
}

/** A libespeak-ng session in its own process: `speak` answers the ms to the sentence's first audible sample. */
export async function startEspeakSession(): Promise<{ speak(sentence: string): Promise<number>; stop(): void }> {
  const program = join(buildDir, "morvo-speech-bench");
  if (!existsSync(program)) throw new Error(`${program} is missing: run scripts/build first`);
  const child: ChildProcessWithoutNullStreams = spawn(program, ["--espeak-session", String(LOUD)]);
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const line = await lines.next();
    if (line.done) throw new Error("the libespeak-ng session ended");
    return line.value;
  };
  if ((await next()) !== "ready") throw new Error("the libespeak-ng session did not start");
  return {
    async speak(sentence) {
      child.stdin.write(`${sentence.replace(/\n/g, " ")}\n`);
      const ms = Number(await next());
      if (!(ms >= 0)) throw new Error("libespeak-ng wrote no audible sample");
      return ms;
    },
    stop: () => child.kill(),
  };
}

/** `turns` peer turns after one of each step to warm up. */
export async function peerTurns(baseUrl: string, turns: number): Promise<PeerTurn[]> {
  const espeak = await startEspeakSession();
  try {
    await streamFirstSentence(baseUrl);
    await espeak.speak(FIRST_SENTENCE);
    const peers: PeerTurn[] = [];
    for (let i = 0; i < turns; i++) {
      const stream = await streamFirstSentence(baseUrl);
      const synthesis = await espeak.speak(FIRST_SENTENCE);
      peers.push({ total: SILENCE_RULE_MS + stream + synthesis, stream, synthesis });
    }
    return peers;
  } finally {
    espeak.stop();
  }
}
