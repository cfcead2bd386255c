// One spoken turn of a voice call, from the last sound the user makes to the first sound of the reply:
// several turns through the real window and host (recognition, the call screen, the agent stream, the
// host's synthesis and playback) against the chat server stand-in, beside the steps no implementation can
// skip, run on the same stand-in: the 1.1 s of silence after the last recognised word that ends an
// utterance, a running client reading the stream until the first sentence is complete, and a running
// libespeak-ng session speaking that sentence until its first audible sample. Target: at most 1.4 times
// the peer; and what ours adds after the silence rule (its turn less the rule's 1.1 s) at most 40 ms over
// the peer's part after the rule (the stream read plus libespeak-ng). The turns run in rounds that
// alternate which side goes first: a window run of a few turns (its first turn, which also starts the chat
// server's first stream, left out), then as many peer turns, and the other way round in the next round.
//
//   xvfb-run -a bench/voice-turn [turns]

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { startStandIn } from "../web/engine/testing/stand-in";
import { freePort } from "../web/bridge/testing/free-port";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { runInPage, sandbox } from "../host/tests/window/harness";
import { voiceCallPage, type CallTurn } from "../host/tests/window/voice-call-page";
import { SECOND_SENTENCE, startVoiceRig, weatherReply } from "../host/tests/window/voice-call-rig";
import { loadNow, loadOver } from "./load-average.mjs";
import { median } from "./stream-peer";
import { peerTurns, SILENCE_RULE_MS } from "./voice-turn-peer";

// The wrapper passes the web folder first, then the optional count of turns.
const TURNS = Number(process.argv[3] ?? 5);
const TARGET = 1.4;
const MODEL = "nemotron-3.5-bolt-e4b";

const box = sandbox();
const cloud = await startCloud(builtCloudPort());
const rig = await startVoiceRig(box, []);
// The chat server is started here rather than by the window, so that the peer can use it after the window
// has quit; the window finds it running the right model and uses it as it is.
const llama = await startStandIn(
  "stand-ins/llama-server",
  ["--alias", MODEL, "--host", "127.0.0.1", "--port", String(await freePort()), "--ctx-size", "4096", "-ngl", "99"],
  /listening on (http:\/\/127\.0\.0\.1:\d+)/,
);
/**
 * How long one buffer of the host's microphone tap lasts: 2048 frames at the rate of the default source
 * (the microphone's monitor). A rule met within a buffer is seen only when that buffer ends.
 */
function tapBufferMs(server: string): number {
  const sources = execFileSync("pactl", [`--server=${server}`, "list", "sources", "short"], { encoding: "utf8" });
  const line = sources.split("\n").find((l) => l.split("\t")[1] === "mic.monitor");
  const rate = Number(line?.split("\t")[3]?.match(/(\d+)Hz/)?.[1]);
  if (!rate) throw new Error(`no rate for the microphone in:\n${sources}`);
  return (2048 / rate) * 1000;
}

// The window keeps its session in the sandbox, so only its first run signs in.
let signedIn = false;

/** One window run of `count` measured turns, after one left out. */
async function ourTurns(count: number) {
  await fetch(`${llama.origin}/_standin/script`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ replies: [weatherReply(300)] }),
  });
  const run = await runInPage(box, voiceCallPage, {
    args: ["--test-input", "--test-memory-gb=32"],
    env: rig.env,
    timeoutMs: 120_000 + count * 60_000,
    data: {
      steps: signedIn ? ["call"] : ["sign-in", "call"],
      turns: count + 1,
      email: "bench-voice@example.com",
      cloud: `http://127.0.0.1:${builtCloudPort()}`,
      llamaPort: new URL(llama.origin).port,
      mouth: rig.mouth,
      second: SECOND_SENTENCE,
    },
  });
  const called = run.reports.find((r: any) => r.step === "call") as { turns: CallTurn[] } | undefined;
  const failed = run.reports.find((r: any) => r.scriptError);
  if (run.code !== 0 || !called || failed) throw new Error(`the window run failed: ${JSON.stringify(failed ?? run.reports)}\n${run.stderr}`);
  signedIn = true;
  return called.turns.slice(1).map((turn) => {
    const sound = rig.speaker.firstLoud(turn.thinkingAt);
    if (sound === null) throw new Error("a reply was never heard on the speaker");
    return {
      total: sound - turn.said,
      recognition: turn.thinkingAt - turn.said,
      // From the last sound to the last partial result on screen, and from that partial's rule to the transcript.
      lastWord: (turn.lastPartialAt ?? turn.thinkingAt) - turn.said,
      ending: turn.thinkingAt - (turn.lastPartialAt ?? turn.thinkingAt) - SILENCE_RULE_MS,
      page: turn.speakingAt - turn.thinkingAt,
      voice: sound - turn.speakingAt,
    };
  });
}

// The 1-minute load beside each round, printed with every figure.
const loads = [loadNow()];
try {
  const ROUND_TURNS = 2;
  const turns: Awaited<ReturnType<typeof ourTurns>> = [];
  const peers: Awaited<ReturnType<typeof peerTurns>> = [];
  for (let round = 0; turns.length < TURNS; round++) {
    const count = Math.min(ROUND_TURNS, TURNS - turns.length);
    if (round % 2 === 0) {
      turns.push(...(await ourTurns(count)));
      peers.push(...(await peerTurns(`${llama.origin}/v1`, count)));
    } else {
      peers.push(...(await peerTurns(`${llama.origin}/v1`, count)));
      turns.push(...(await ourTurns(count)));
    }
    loads.push(loadNow());
  }
  const load = loadOver(loads);

  const ms = (values: number[]) => `${median(values).toFixed(0)} ms`;
  const ours = median(turns.map((t) => t.total));
  const peer = median(peers.map((p) => p.total));
  console.log(`last sound in to first sound out, median of ${TURNS} turns (${load})`);
  console.log(`  peer: ${peer.toFixed(0)} ms  (silence rule ${SILENCE_RULE_MS} ms + the stream to the first sentence ${ms(peers.map((p) => p.stream))} + a running libespeak-ng to its first audio ${ms(peers.map((p) => p.synthesis))}; ${load})`);
  console.log(`  ours: ${ours.toFixed(0)} ms  (recognition lag ${ms(turns.map((t) => t.recognition))} + page ${ms(turns.map((t) => t.page))} + synthesis and playback ${ms(turns.map((t) => t.voice))}; ${load})`);
  console.log(`  each turn: ${turns.map((t) => t.total.toFixed(0)).join(", ")} ms (${load})`);
  console.log(`  ratio ${(ours / peer).toFixed(2)} (target ≤ ${TARGET}; ${load})`);
  const oursAfter = median(turns.map((t) => t.total - SILENCE_RULE_MS));
  const peerAfter = median(peers.map((p) => p.stream + p.synthesis));
  console.log(`after the silence rule: ours ${oursAfter.toFixed(0)} ms, peer ${peerAfter.toFixed(0)} ms, ours adds ${(oursAfter - peerAfter).toFixed(0)} ms (target ≤ +40 ms; ${load})`);
  console.log(
    `  ours after the rule: recognition past the rule ${ms(turns.map((t) => t.recognition - SILENCE_RULE_MS))} (last sound to its last partial ${ms(turns.map((t) => t.lastWord))}, then the rule's timer and the final result ${ms(turns.map((t) => t.ending))} past the rule) + page ${ms(turns.map((t) => t.page))} + synthesis and playback ${ms(turns.map((t) => t.voice))} (${load})`,
  );
  // The recogniser often settles on the last word while its sound still fades, so the rule can start before
  // the last sound: the same part measured from the rule's own start (the last partial result plus 1.1 s).
  const fromOwnRule = median(turns.map((t) => t.ending + t.page + t.voice));
  console.log(`  from the rule's own start (the last partial result + ${SILENCE_RULE_MS} ms): ours ${fromOwnRule.toFixed(0)} ms, ${(fromOwnRule - peerAfter).toFixed(0)} ms over the peer (${load})`);
  // The rule's moment falls somewhere inside one tap buffer, uniformly over turns: its end comes up to one
  // buffer later, half a buffer on average.
  const tap = tapBufferMs(rig.pulse.server);
  const fromTap = oursAfter - peerAfter - tap / 2;
  console.log(
    `from the end of the tap buffer in which the rule is met (buffers of ${tap.toFixed(1)} ms): ours adds ${fromTap.toFixed(0)} ms on average, between ${(fromTap - tap / 2).toFixed(0)} and ${(fromTap + tap / 2).toFixed(0)} ms by the buffer's phase (target ≤ +40 ms; ${load})`,
  );
  if (ours / peer > TARGET && !process.env.MORVO_BENCH_SMOKE) process.exitCode = 1;
} finally {
  await llama.stop();
  await rig.close();
  await cloud.stop();
  rmSync(box.dir, { recursive: true, force: true });
}
