// What a voice call in the real window talks to: a private PulseAudio whose virtual microphone and speaker
// are recorded on one clock, a "mouth" on the loopback address that the page asks to say the user's
// sentence (so the page decides when the user speaks, and learns when the last sound went in), and the
// chat server stand-in scripted to answer that sentence in two sentences, the second held back.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { spawn } from "node:child_process";
import { loopSpeakerIntoMicrophone, recordTimed, type TimedRecording } from "@/voice/testing/call-audio";
import { speakToWav, startPrivatePulse, type PrivatePulse } from "@/voice/testing/private-pulse";
import type { Sandbox } from "./harness";
import { scriptedChat } from "./scripted-chat";

export const USER_SENTENCE = "what is the weather like today";
/** The reply's first sentence and the word the recogniser must find in what the speaker played of it. */
export const FIRST_SENTENCE = "The weather today is warm and sunny. ";
export const KEY_WORD = "weather";
export const SECOND_SENTENCE = "Expect light rain this evening.";

/**
 * The weather answer, to whatever the recogniser made of the question (it hears "whether" as often as
 * "weather"): the first sentence at once, the second `holdMs` later.
 */
export const weatherReply = (holdMs: number) => ({
  times: "always",
  chunks: [FIRST_SENTENCE, { text: SECOND_SENTENCE, delayMs: holdMs }],
});

export interface VoiceRig {
  pulse: PrivatePulse;
  mic: TimedRecording;
  speaker: TimedRecording;
  /** Where the page asks the mouth to speak: POST answers {lastLoud}, when the sentence's last sound went in. */
  mouth: string;
  /** The application's environment: the scripted chat and the private sound server. */
  env: Record<string, string>;
  llamaPort: number;
  /** Folder of the scripted chat's development root. */
  root: string;
  loop(): () => void;
  close(): Promise<void>;
}

export async function startVoiceRig(box: Sandbox, replies: object[]): Promise<VoiceRig> {
  const pulse = startPrivatePulse();
  const wav = speakToWav(pulse.dir, "user", USER_SENTENCE);
  const mic = await recordTimed(pulse.server, "mic.monitor");
  const speaker = await recordTimed(pulse.server, "speaker.monitor");
  const chat = await scriptedChat(box, replies);
  const server: Server = createServer((req, res) => {
    // A test's own server on the loopback address, asked by the page (the app's own origin).
    res.setHeader("access-control-allow-origin", "*");
    if (req.method !== "POST" || req.url !== "/say") return res.writeHead(req.method === "OPTIONS" ? 204 : 404).end();
    const player = spawn("paplay", [`--server=${pulse.server}`, "--device=mic", wav], { stdio: "ignore" });
    player.on("exit", (code) => {
      // The last blocks of the sentence reach the monitor a moment after paplay is done.
      setTimeout(() => {
        res.writeHead(code === 0 ? 200 : 500, { "content-type": "application/json" });
        res.end(JSON.stringify({ lastLoud: mic.lastLoud(), code }));
      }, 150);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    pulse,
    mic,
    speaker,
    mouth: `http://127.0.0.1:${port}`,
    env: { ...chat.env, PULSE_SERVER: pulse.server, LC_ALL: "", LC_MESSAGES: "", LANG: "en_US.UTF-8" },
    llamaPort: chat.llamaPort,
    root: chat.env.VURI_ROOT,
    loop: () => loopSpeakerIntoMicrophone(pulse.server),
    async close() {
      await new Promise((done) => server.close(done));
      await mic.stop();
      await speaker.stop();
      pulse.close();
    },
  };
}
