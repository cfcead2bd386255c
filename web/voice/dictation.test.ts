import { describe, expect, it, vi } from "vitest";
import {
  createDictation,
  joinDictation,
  type BrowserRecognition,
  type BrowserRecognitionEvent,
  type DictationEnvironment,
  type DictationState,
} from "./dictation";
import type { SpeechAction, SpeechBridge, SpeechEvent } from "./speech";

class FakeSpeech implements SpeechBridge {
  onEvent: ((event: SpeechEvent) => void) | null = null;
  controls: Array<[string, SpeechAction]> = [];
  sessions: string[] = [];
  startResult: Promise<void> = Promise.resolve();
  start(session: string, _voice: string, onEvent: (event: SpeechEvent) => void) {
    this.sessions.push(session);
    this.onEvent = onEvent;
    return this.startResult;
  }
  control(session: string, action: SpeechAction) {
    this.controls.push([session, action]);
    return Promise.reject("the host is gone");
  }
  send(kind: string, text = "", level = 0) {
    this.onEvent?.({ kind, text, level });
  }
}

function harness(desktop: boolean, recognition?: new () => BrowserRecognition) {
  const speech = new FakeSpeech();
  const env: DictationEnvironment = {
    desktop: () => desktop,
    speech,
    recognition: () => recognition,
    language: () => "",
    newSessionId: () => `session-${speech.sessions.length + 1}`,
  };
  const texts: string[] = [];
  const errors: string[] = [];
  const states: DictationState[] = [];
  const levels: number[] = [];
  const run = createDictation(env, {
    text: (t) => texts.push(t),
    error: (e) => errors.push(e),
    state: (s) => states.push(s),
    level: (l) => levels.push(l),
  });
  return { run, speech, texts, errors, states, levels, last: () => texts[texts.length - 1] };
}

describe("joinDictation", () => {
  it.each([
    ["Draft ", "hello", "Draft hello"],
    ["Draft", "  hello  ", "Draft hello"],
    ["Draft  ", "   ", "Draft"],
    ["", "hello", "hello"],
    ["", "", ""],
    ["line one\n", "two", "line one two"],
  ])("%j + %j", (a, b, joined) => {
    expect(joinDictation(a, b)).toBe(joined);
  });
});

describe("native dictation", () => {
  it("fills the draft utterance after utterance and asks for the next one after each transcript", async () => {
    const h = harness(true);
    h.run.start("Draft ");
    expect(h.states).toEqual(["starting"]);
    expect(h.speech.sessions).toEqual(["session-1"]);
    h.speech.send("voices", "[]");
    h.speech.send("listening");
    h.speech.send("level", "", 0.4);
    h.speech.send("partial", "hello");
    expect(h.last()).toBe("Draft hello");
    h.speech.send("transcript", "Hello there");
    expect(h.last()).toBe("Draft Hello there");
    expect(h.speech.controls).toEqual([["session-1", "listen"]]);
    h.speech.send("partial", "again");
    expect(h.last()).toBe("Draft Hello there again");
    h.speech.send("spoken");
    expect(h.states).toEqual(["starting", "listening"]);
    expect(h.levels).toEqual([0.4]);
    await Promise.resolve();
    expect(h.errors).toEqual([]);
  });

  it("stop keeps the interim text, ends the session and ignores later events", () => {
    const h = harness(true);
    h.run.start("Note:");
    h.speech.send("partial", "buy milk");
    h.run.stop();
    expect(h.last()).toBe("Note: buy milk");
    expect(h.speech.controls).toEqual([["session-1", "stop"]]);
    expect(h.states.at(-1)).toBe("idle");
    expect(h.levels.at(-1)).toBe(0);
    const count = h.texts.length;
    h.speech.send("transcript", "late");
    expect(h.texts.length).toBe(count);
  });

  it("a partial of only blanks gives the draft without its trailing blanks", () => {
    const h = harness(true);
    h.run.start("Draft   ");
    h.speech.send("partial", "   ");
    expect(h.last()).toBe("Draft");
  });

  it("a second start while dictating changes nothing", () => {
    const h = harness(true);
    h.run.start("A");
    h.run.start("B");
    expect(h.speech.sessions).toEqual(["session-1"]);
    h.speech.send("partial", "word");
    expect(h.last()).toBe("A word");
  });

  it("an error event keeps what was recognised, then reports", () => {
    const h = harness(true);
    h.run.start("Draft");
    h.speech.send("transcript", "kept");
    h.speech.send("partial", "half");
    h.speech.send("error", "No microphone is available.");
    expect(h.last()).toBe("Draft kept half");
    expect(h.errors).toEqual(["No microphone is available."]);
    expect(h.states.at(-1)).toBe("idle");
    expect(h.speech.controls.at(-1)).toEqual(["session-1", "stop"]);
  });

  it("a refused start keeps the draft and reports the host's text", async () => {
    const h = harness(true);
    h.speech.startResult = Promise.reject("nul byte found in provided data at position: 0");
    h.run.start("My draft");
    await vi.waitFor(() => expect(h.errors).toEqual(["nul byte found in provided data at position: 0"]));
    expect(h.last()).toBe("My draft");
    expect(h.states.at(-1)).toBe("idle");
  });

  it("dispose stops the session without giving back text", () => {
    const h = harness(true);
    h.run.start("Draft");
    h.speech.send("partial", "x");
    const count = h.texts.length;
    h.run.dispose();
    expect(h.speech.controls).toEqual([["session-1", "stop"]]);
    expect(h.texts.length).toBe(count);
    h.run.start("Fresh");
    expect(h.speech.sessions).toEqual(["session-1", "session-2"]);
  });
});

class FakeRecognition implements BrowserRecognition {
  static made: FakeRecognition[] = [];
  static failStart: Error | null = null;
  lang = "";
  continuous = false;
  interimResults = false;
  onresult: ((event: BrowserRecognitionEvent) => void) | null = null;
  onerror: ((event: { error: string }) => void) | null = null;
  onend: (() => void) | null = null;
  stopped = 0;
  constructor() {
    FakeRecognition.made.push(this);
  }
  start() {
    if (FakeRecognition.failStart) throw FakeRecognition.failStart;
  }
  stop() {
    this.stopped++;
  }
  results(resultIndex: number, list: Array<[string, boolean]>) {
    this.onresult?.({
      resultIndex,
      results: list.map(([transcript, isFinal]) => ({ isFinal, 0: { transcript } })),
    });
  }
}

describe("browser dictation", () => {
  it("sets up continuous interim recognition, commits finals and shows the rest as interim", () => {
    FakeRecognition.made = [];
    const h = harness(false, FakeRecognition);
    h.run.start("Hi");
    const r = FakeRecognition.made[0];
    expect([r.lang, r.continuous, r.interimResults]).toEqual(["en-US", true, true]);
    expect(h.states).toEqual(["starting", "listening"]);
    r.results(0, [["how are", false]]);
    expect(h.last()).toBe("Hi how are");
    r.results(0, [["how are you", true], [" doing", false], [" today", false]]);
    expect(h.texts.slice(-2)).toEqual(["Hi how are you", "Hi how are you doing today"]);
    h.run.stop();
    expect(r.stopped).toBe(1);
    expect(h.last()).toBe("Hi how are you doing today");
    r.onend?.();
    expect(h.states.at(-1)).toBe("idle");
  });

  it.each([
    ["not-allowed", "Allow microphone access to dictate."],
    ["network", "Dictation stopped: network"],
    ["audio-capture", "Dictation stopped: audio-capture"],
  ])("error %s reports %j after keeping the text", (code, message) => {
    FakeRecognition.made = [];
    const h = harness(false, FakeRecognition);
    h.run.start("Draft");
    FakeRecognition.made[0].results(0, [["spoken", false]]);
    FakeRecognition.made[0].onerror?.({ error: code });
    expect(h.last()).toBe("Draft spoken");
    expect(h.errors).toEqual([message]);
  });

  it("ignores no-speech and aborted; the following end returns to idle with the draft intact", () => {
    FakeRecognition.made = [];
    const h = harness(false, FakeRecognition);
    h.run.start("Draft");
    FakeRecognition.made[0].onerror?.({ error: "no-speech" });
    FakeRecognition.made[0].onerror?.({ error: "aborted" });
    expect(h.errors).toEqual([]);
    FakeRecognition.made[0].onend?.();
    expect(h.states.at(-1)).toBe("idle");
    expect(h.last()).toBe("Draft");
    h.run.start("Again");
    expect(FakeRecognition.made.length).toBe(2);
  });

  it("without a recognition constructor reports that dictation is unavailable", () => {
    const h = harness(false);
    h.run.start("Draft");
    expect(h.errors).toEqual(["Dictation isn't available here."]);
    expect(h.last()).toBe("Draft");
    expect(h.states.at(-1)).toBe("idle");
  });

  it("a start that throws reports its message", () => {
    FakeRecognition.failStart = new Error("recognition has already started");
    try {
      const h = harness(false, FakeRecognition);
      h.run.start("Draft");
      expect(h.errors).toEqual(["recognition has already started"]);
      expect(h.states.at(-1)).toBe("idle");
    } finally {
      FakeRecognition.failStart = null;
    }
  });
});
