// The voice-call rig on a private PulseAudio: timed recordings place a played sentence where it was heard,
// the two sinks stay apart until the speaker is looped into the microphone, and the key-word check finds a
// word that was said and only that.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hearsWord, loopSpeakerIntoMicrophone, recordTimed } from "./call-audio";
import { speakToWav, startPrivatePulse, wavSoundSpan, type PrivatePulse } from "./private-pulse";

let pulse: PrivatePulse;
beforeAll(() => {
  pulse = startPrivatePulse();
});
afterAll(() => pulse?.close());

const play = (wav: string, device: string) =>
  new Promise<void>((done, fail) => {
    const child = spawn("paplay", [`--server=${pulse.server}`, `--device=${device}`, wav], { stdio: "ignore" });
    child.on("error", fail);
    child.on("exit", (code) => (code === 0 ? done() : fail(new Error(`paplay exited with ${code}`))));
  });

describe("the voice-call rig", () => {
  it("times a sentence played into the microphone and keeps the speaker apart", { timeout: 60_000 }, async () => {
    const wav = speakToWav(pulse.dir, "rig-weather", "what is the weather like today");
    const mic = await recordTimed(pulse.server, "mic.monitor");
    const speaker = await recordTimed(pulse.server, "speaker.monitor");
    try {
      const before = Date.now();
      await play(wav, "mic");
      const after = Date.now();
      await new Promise((done) => setTimeout(done, 300));
      const first = mic.firstLoud();
      const last = mic.lastLoud();
      expect(first).not.toBeNull();
      expect(last).not.toBeNull();
      // Heard inside the playback, and as long as the sentence (the clock of arrival blocks is coarse).
      expect(first!).toBeGreaterThanOrEqual(before - 100);
      expect(last!).toBeLessThanOrEqual(after + 100);
      expect(Math.abs((last! - first!) / 1000 - wavSoundSpan(wav))).toBeLessThan(0.25);
      expect(mic.firstLoud(last! + 1)).toBeNull();
      expect(speaker.firstLoud()).toBeNull();
    } finally {
      await mic.stop();
      await speaker.stop();
    }
  });

  it("hears the speaker in the microphone only while the loop is on", { timeout: 60_000 }, async () => {
    const wav = speakToWav(pulse.dir, "rig-reply", "The weather today is warm and sunny.");
    const mic = await recordTimed(pulse.server, "mic.monitor");
    try {
      const unloop = loopSpeakerIntoMicrophone(pulse.server);
      const looped = Date.now();
      await play(wav, "speaker");
      await new Promise((done) => setTimeout(done, 500));
      unloop();
      const unlooped = Date.now();
      expect(mic.firstLoud(looped)).not.toBeNull();
      await play(wav, "speaker");
      await new Promise((done) => setTimeout(done, 300));
      expect(mic.firstLoud(unlooped + 100)).toBeNull();
    } finally {
      await mic.stop();
    }
  });

  it.each([
    ["The weather today is warm and sunny.", "weather", true],
    ["Expect light rain this evening.", "weather", false],
  ])("finds the key word in %j: %s → %s", { timeout: 60_000 }, async (sentence, word, found) => {
    const wav = speakToWav(pulse.dir, `kw-${word}-${found}`, sentence, "en-us", 0);
    const speaker = await recordTimed(pulse.server, "speaker.monitor");
    try {
      const start = Date.now();
      await play(wav, "speaker");
      await new Promise((done) => setTimeout(done, 200));
      expect(speaker.firstLoud(start)).not.toBeNull();
      expect(hearsWord(speaker.saveWav(join(pulse.dir, `kw-${word}-${found}-heard.wav`), start - 300), word)).toBe(found);
    } finally {
      await speaker.stop();
    }
  });
});
