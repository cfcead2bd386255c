// The speech commands through the real host dispatcher (morvo-dispatch), with a private PulseAudio: espeak-ng
// speaks into the virtual microphone and the host's speech plays on the "speaker" null sink.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { createDictation, defaultDictationEnvironment } from "./dictation";
import { hostSpeech, parseVoices, type SpeechEvent } from "./speech";
import { speakToWav, startPrivatePulse, wavSeconds, wavSoundSpan, type PrivatePulse } from "./testing/private-pulse";

const NO_LOCALE = { LC_ALL: "", LC_MESSAGES: "", LANG: "en_US.UTF-8" };

function collector() {
  const events: SpeechEvent[] = [];
  const times: number[] = [];
  return {
    events,
    times,
    onEvent: (event: SpeechEvent) => {
      events.push(event);
      times.push(performance.now());
    },
    kinds: () => events.map((e) => e.kind),
    async waitFor(kind: string, timeout = 30_000, count = 1) {
      const start = performance.now();
      while (events.filter((e) => e.kind === kind).length < count) {
        if (performance.now() - start > timeout) throw new Error(`no ${kind} within ${timeout} ms: ${JSON.stringify(events)}`);
        await new Promise((r) => setTimeout(r, 25));
      }
      return events.filter((e) => e.kind === kind)[count - 1];
    },
  };
}

async function withBridge<T>(env: Record<string, string>, body: (bridge: DispatchBridge) => Promise<T>): Promise<T> {
  const bridge = installDispatchBridge(globalThis, { env: { ...NO_LOCALE, ...env } });
  try {
    return await body(bridge);
  } finally {
    await bridge.close();
  }
}

describe("speech through the real host", { timeout: 120_000 }, () => {
  let pulse: PrivatePulse;
  let weather: string;
  beforeAll(() => {
    pulse = startPrivatePulse();
    weather = speakToWav(pulse.dir, "weather", "what is the weather like today");
  });
  afterAll(() => pulse?.close());

  it("hears the virtual microphone: voices, listening, partials, then the transcript", async () => {
    await withBridge({ PULSE_SERVER: pulse.server, XDG_DATA_HOME: pulse.dir }, async () => {
      const seen = collector();
      await hostSpeech.start("hear", "", seen.onEvent);
      expect(seen.kinds()[0]).toBe("voices");
      expect(parseVoices(seen.events[0].text).some((v) => v.language === "en-US")).toBe(true);
      await seen.waitFor("listening");
      // The decoder is weak on synthetic voices: a missed sentence is heard again, up to three times.
      let transcript = "";
      for (let attempt = 1; attempt <= 3 && !/weather/i.test(transcript); attempt++) {
        if (attempt > 1) await hostSpeech.control("hear", "listen");
        await new Promise((r) => setTimeout(r, 300));
        await pulse.playIntoMicrophone(weather);
        transcript = (await seen.waitFor("transcript", 30_000, attempt)).text;
      }
      expect(transcript).toMatch(/weather/i);
      expect(seen.kinds()).toContain("partial");
      expect(seen.kinds()).toContain("level");
      expect(seen.kinds()).not.toContain("error");
      for (const event of seen.events) expect(Object.keys(event)).toEqual(["kind", "text", "level"]);
      await hostSpeech.control("hear", "stop");
    });
  });

  it("dictates into a draft: the draft, one blank, then the words; stop keeps it", async () => {
    await withBridge({ PULSE_SERVER: pulse.server, XDG_DATA_HOME: pulse.dir }, async () => {
      const texts: string[] = [];
      const errors: string[] = [];
      const states: string[] = [];
      const dictation = createDictation(
        { ...defaultDictationEnvironment, desktop: () => true },
        { text: (t) => texts.push(t), error: (e) => errors.push(e), state: (s) => states.push(s), level: () => {} },
      );
      dictation.start("Draft  ");
      const deadline = performance.now() + 30_000;
      while (!states.includes("listening") && performance.now() < deadline) await new Promise((r) => setTimeout(r, 25));
      expect(states).toContain("listening");
      // Dictation listens again after each utterance, so a missed sentence is simply played again.
      for (let attempt = 1; attempt <= 3 && !texts.some((t) => /weather/i.test(t)); attempt++) {
        await new Promise((r) => setTimeout(r, 300));
        await pulse.playIntoMicrophone(weather);
        const until = performance.now() + 6_000;
        while (!texts.some((t) => /weather/i.test(t)) && performance.now() < until) {
          await new Promise((r) => setTimeout(r, 25));
        }
      }
      dictation.stop();
      const draft = texts.at(-1) ?? "";
      expect(draft).toMatch(/^Draft [A-Z][a-z]/);
      expect(texts.every((t) => t.startsWith("Draft"))).toBe(true);
      expect(draft).toMatch(/weather/i);
      expect(draft).not.toMatch(/ {2}/);
      expect(errors).toEqual([]);
      expect(states.at(-1)).toBe("idle");
    });
  });

  it("speaks on the speaker for about as long as espeak-ng's rendering, in order, and stop cuts it", async () => {
    const first = "The quick brown fox jumps over the lazy dog.";
    const second = "Then it runs back home again.";
    // The host speaks with espeak-ng's voice for the locale's language ("en").
    const firstWav = speakToWav(pulse.dir, "first", first, "en", 0);
    const secondWav = speakToWav(pulse.dir, "second", second, "en", 0);
    const firstSeconds = wavSeconds(firstWav);
    const secondSeconds = wavSeconds(secondWav);
    const soundSpan = wavSoundSpan(firstWav) + wavSoundSpan(secondWav);
    await withBridge({ PULSE_SERVER: pulse.server, XDG_DATA_HOME: pulse.dir }, async () => {
      const seen = collector();
      await hostSpeech.start("talk", "", seen.onEvent);
      await hostSpeech.control("talk", "mute");
      const stopRecording = pulse.recordSpeaker();
      await new Promise((r) => setTimeout(r, 300));
      const began = performance.now();
      await hostSpeech.control("talk", "speak", first);
      await hostSpeech.control("talk", "speak", second);
      await seen.waitFor("spoken", 60_000, 2);
      const spokenAt = seen.events.map((e, i) => (e.kind === "spoken" ? seen.times[i] - began : -1)).filter((t) => t >= 0);
      // A lower bound only: "spoken" comes once the stream has played, not when synthesis ends.
      expect(spokenAt[0]).toBeGreaterThan(firstSeconds * 1000 * 0.7);
      expect(spokenAt[1]).toBeGreaterThan((firstSeconds + secondSeconds) * 1000 * 0.7);
      // What the speaker played spans about as long as espeak-ng's own rendering of both sentences.
      const heard = await stopRecording();
      expect(heard).toBeGreaterThan(soundSpan * 0.85);
      expect(heard).toBeLessThan((firstSeconds + secondSeconds) * 1.5 + 1);

      const long = "This sentence goes on and on about nothing in particular for quite a long while, ".repeat(4);
      const stopCutRecording = pulse.recordSpeaker();
      await new Promise((r) => setTimeout(r, 300));
      await hostSpeech.control("talk", "speak", long);
      await new Promise((r) => setTimeout(r, 800));
      await hostSpeech.control("talk", "stop");
      const count = seen.events.length;
      await new Promise((r) => setTimeout(r, 1500));
      expect(seen.events.length).toBe(count);
      // The sentence runs for many seconds; what played stops soon after the stop.
      const cutHeard = await stopCutRecording();
      expect(cutHeard).toBeGreaterThan(0.2);
      expect(cutHeard).toBeLessThan(2);
    });
  });

  it.each([
    ["no sound server", { PULSE_SERVER: "unix:/nonexistent/native" }, "No microphone is available."],
    ["a German locale", { LANG: "de_DE.UTF-8" }, "On-device speech recognition is unavailable for your Mac’s current language."],
    ["a missing model folder", { MORVO_SPEECH_MODEL_DIR: "/nonexistent/model" }, "On-device speech recognition is unavailable for your Mac’s current language."],
  ])("%s gives its error", async (_name, env, expected) => {
    await withBridge({ PULSE_SERVER: pulse.server, XDG_DATA_HOME: pulse.dir, ...env }, async () => {
      const seen = collector();
      await hostSpeech.start("fail", "", seen.onEvent);
      const error = await seen.waitFor("error");
      expect(error.text).toBe(expected);
      expect(seen.kinds()).toEqual(["voices", "error"]);
    });
  });

  it("silence alone gives neither a transcript nor an error", async () => {
    await withBridge({ PULSE_SERVER: pulse.server, XDG_DATA_HOME: pulse.dir }, async () => {
      const seen = collector();
      await hostSpeech.start("quiet", "", seen.onEvent);
      await seen.waitFor("listening");
      // Past the recogniser's no-speech answer, which restarts listening quietly.
      await seen.waitFor("listening", 20_000, 2);
      expect(seen.kinds().filter((k) => k === "transcript" || k === "error" || k === "partial")).toEqual([]);
      await hostSpeech.control("quiet", "stop");
    });
  });
});
