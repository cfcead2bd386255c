import { describe, expect, it } from "vitest";
import { chunkForSpeech, createReadAloud, primaryLanguage, stripMarkdownForSpeech, type SynthLike, type UtteranceLike, type VoiceLike } from "./read-aloud";

describe("stripMarkdownForSpeech", () => {
  it.each([
    ["a lone fenced block", "```js\nconst a = 1;\n```", ""],
    ["links and images", "See [the guide](https://x.example/a) and ![a cat](cat.png).", "See the guide and a cat."],
    ["bare addresses", "Go to https://example.com/page now", "Go to  now"],
    ["bullets and numbers", "- one\n* two\n  + three\n12. twelve", "one\ntwo\nthree\ntwelve"],
    ["markup characters", "# Title\n> **bold** _it_ `code` | ~x~", "Title\n bold it code  x"],
    ["blank lines", "a\n\n\n\nb", "a\nb"],
    ["an unclosed fence", "Before\n```\nnever closed", "Before"],
  ])("%s", (_name, text, expected) => {
    expect(stripMarkdownForSpeech(text)).toBe(expected);
  });

  it.each([
    ["[", "[".repeat(200_000)],
    ["`", "`".repeat(200_000)],
    ["[x](", "[x](".repeat(50_000)],
    ["![", "![a](b".repeat(40_000)],
  ])("stays linear on long runs of %s", (_name, text) => {
    // Quadratic work on 200,000 characters would take minutes; the limit is generous for a loaded machine.
    const started = performance.now();
    stripMarkdownForSpeech(text);
    chunkForSpeech(text);
    expect(performance.now() - started).toBeLessThan(5_000);
  });
});

describe("chunkForSpeech", () => {
  const sentence = (letter: string, length: number) => `${letter.repeat(length - 2)}. `;

  it("puts three 250-character sentences into two chunks", () => {
    const text = sentence("a", 250) + sentence("b", 250) + sentence("c", 250);
    const chunks = chunkForSpeech(text);
    expect(chunks).toEqual([(sentence("a", 250) + sentence("b", 250)).trim(), sentence("c", 250).trim()]);
  });

  it("keeps a 700-character sentence as one chunk", () => {
    expect(chunkForSpeech(`${"a".repeat(699)}.`)).toEqual([`${"a".repeat(699)}.`]);
  });

  it.each([
    ["a last sentence without a full stop", "First one. And the last", ["First one. And the last"]],
    ["list items", "Buy:\nmilk\nbread", ["Buy:\nmilk\nbread"]],
    ["only marks", "...", []],
    ["nothing", "", []],
  ])("speaks %s", (_name, text, expected) => {
    expect(chunkForSpeech(text)).toEqual(expected);
  });

  it("splits unclosed runs like closed ones when the limit is reached", () => {
    const text = `${"a".repeat(400)}\n${"b".repeat(400)}`;
    expect(chunkForSpeech(text)).toEqual(["a".repeat(400), "b".repeat(400)]);
  });
});

describe("primaryLanguage", () => {
  it.each([
    ["en-US", "en"],
    ["de", "de"],
    ["C", "en"],
    ["", "en"],
    ["pt_BR.UTF-8", "pt"],
  ])("%s", (language, expected) => expect(primaryLanguage(language)).toBe(expected));
});

class FakeUtterance implements UtteranceLike {
  voice: VoiceLike | null = null;
  lang = "";
  onend: ((event: unknown) => void) | null = null;
  onerror: ((event: { error?: string }) => void) | null = null;
  constructor(readonly text: string) {}
}

/** A synthesiser that speaks when told: `finish` ends the utterance in progress. */
class FakeSynth implements SynthLike {
  queue: FakeUtterance[] = [];
  spoken: FakeUtterance[] = [];
  calls: string[] = [];
  voices: VoiceLike[] = [];
  speak(utterance: UtteranceLike) {
    this.queue.push(utterance as FakeUtterance);
    this.spoken.push(utterance as FakeUtterance);
  }
  cancel() {
    this.calls.push("cancel");
    // A cancelled utterance ends with "end", as WebKitGTK reports it.
    const cancelled = this.queue.splice(0);
    for (const utterance of cancelled) utterance.onend?.({});
  }
  pause() {
    this.calls.push("pause");
  }
  resume() {
    this.calls.push("resume");
  }
  getVoices() {
    return this.voices;
  }
  finish() {
    const current = this.queue.shift();
    current?.onend?.({});
  }
}

function setUp(stored: Record<string, string> = {}) {
  const synth = new FakeSynth();
  const store = new Map(Object.entries(stored));
  const player = createReadAloud({
    synth,
    makeUtterance: (text) => new FakeUtterance(text),
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v), removeItem: (k) => void store.delete(k) },
    language: () => "C",
  });
  return { synth, player, store };
}

const TWO_CHUNKS = `${"a".repeat(400)}. ${"b".repeat(400)}.`;

describe("the player", () => {
  it("reads the chunks in order and goes idle after the last", () => {
    const { synth, player } = setUp();
    player.readAloud("m1", TWO_CHUNKS);
    expect(player.stateOf("m1")).toBe("playing");
    expect(synth.spoken.map((u) => u.text[0])).toEqual(["a"]);
    synth.finish();
    expect(synth.spoken.map((u) => u.text[0])).toEqual(["a", "b"]);
    synth.finish();
    expect(player.stateOf("m1")).toBe("idle");
  });

  it("reads nothing for a reply that is only code", () => {
    const { synth, player } = setUp();
    player.readAloud("m1", "```\ncode\n```");
    expect(synth.spoken).toEqual([]);
    expect(player.stateOf("m1")).toBe("idle");
  });

  it("stops the first message when another starts, and its pending chunks never play", () => {
    const { synth, player } = setUp();
    player.readAloud("m1", TWO_CHUNKS);
    player.readAloud("m2", "Second message.");
    expect(player.stateOf("m1")).toBe("idle");
    expect(player.stateOf("m2")).toBe("playing");
    synth.finish();
    synth.finish();
    expect(synth.spoken.map((u) => u.text)).toEqual([expect.stringMatching(/^a/), "Second message."]);
    expect(player.stateOf("m2")).toBe("idle");
  });

  it("pauses and resumes by toggle instead of restarting", () => {
    const { synth, player } = setUp();
    player.toggleReadAloud("m1", TWO_CHUNKS);
    player.toggleReadAloud("m1", TWO_CHUNKS);
    expect(player.stateOf("m1")).toBe("paused");
    player.toggleReadAloud("m1", TWO_CHUNKS);
    expect(player.stateOf("m1")).toBe("playing");
    expect(synth.calls).toEqual(["cancel", "pause", "resume"]);
    expect(synth.spoken).toHaveLength(1);
  });

  it("stops when automatic reading is turned off", () => {
    const { player, store } = setUp({ "vuri:read-aloud": "1" });
    expect(player.isAutoReadAloud()).toBe(true);
    player.readAloud("m1", TWO_CHUNKS);
    expect(player.setAutoReadAloud(false)).toBe(true);
    expect(player.stateOf("m1")).toBe("idle");
    expect(store.get("vuri:read-aloud")).toBe("0");
    expect(player.isAutoReadAloud()).toBe(false);
  });

  it("starts nothing on a late end after a cancel", () => {
    const { synth, player } = setUp();
    player.readAloud("m1", TWO_CHUNKS);
    const first = synth.queue[0];
    synth.queue = []; // the web view reports this end only after the stop
    player.stopReadAloud();
    first.onend?.({});
    expect(synth.spoken).toHaveLength(1);
    expect(player.stateOf("m1")).toBe("idle");
  });

  it("ends the reading on a real error but not on an interruption", () => {
    const { synth, player } = setUp();
    player.readAloud("m1", TWO_CHUNKS);
    synth.queue[0].onerror?.({ error: "interrupted" });
    expect(player.stateOf("m1")).toBe("playing");
    synth.queue[0].onerror?.({ error: "synthesis-failed" });
    expect(player.stateOf("m1")).toBe("idle");
  });

  const kal: VoiceLike = { name: "kal", lang: "en-US", voiceURI: "", localService: true };
  const slt: VoiceLike = { name: "slt", lang: "en-US", voiceURI: "", localService: true };
  const remote: VoiceLike = { name: "Amy", lang: "en-GB", voiceURI: "cloud:amy", localService: false };
  const german: VoiceLike = { name: "Anna", lang: "de-DE", voiceURI: "anna", localService: true };

  it.each<[string, string | undefined, VoiceLike | null]>([
    ["a voice named by its name", "slt", slt],
    ["a voice named by its URI", "cloud:amy", remote],
    ["an unknown voice", "zed", null],
    ["no preference", undefined, null],
    ["an empty preference, which matches no empty URI", "", null],
  ])("reads with %s", (_name, preference, expected) => {
    const { synth, player } = setUp(preference === undefined ? {} : { "vuri:mac-apple-voice": preference });
    synth.voices = [kal, slt, remote, german];
    player.readAloud("m1", "Hello.");
    expect(synth.spoken[0].voice).toBe(expected);
    expect(synth.spoken[0].lang).toBe(expected ? expected.lang : "");
  });

  it("lists the page language's voices, on-device first, and keeps the list while they stay the same", () => {
    const { synth, player } = setUp();
    synth.voices = [remote, slt, german, kal];
    const list = player.currentVoices();
    expect(list.map((v) => v.name)).toEqual(["kal", "slt", "Amy"]);
    synth.voices = [kal, remote, slt];
    expect(player.currentVoices()).toBe(list);
    synth.voices = [kal];
    expect(player.currentVoices()).not.toBe(list);
  });

  it("stores the preferred voice and removes it when set to automatic", () => {
    const { player, store } = setUp();
    expect(player.getPreferredVoice()).toBe("");
    player.setPreferredVoice("slt");
    expect(store.get("vuri:mac-apple-voice")).toBe("slt");
    player.setPreferredVoice("");
    expect(store.has("vuri:mac-apple-voice")).toBe(false);
  });

  it("tells the caller when the storage refuses, and reads a failing storage as off", () => {
    const player = createReadAloud({
      synth: new FakeSynth(),
      makeUtterance: (text) => new FakeUtterance(text),
      storage: {
        getItem: () => {
          throw new Error("denied");
        },
        setItem: () => {
          throw new Error("full");
        },
        removeItem: () => {},
      },
      language: () => "en-US",
    });
    expect(player.isAutoReadAloud()).toBe(false);
    expect(player.setAutoReadAloud(true)).toBe(false);
  });

  it("does nothing without speech synthesis", () => {
    const player = createReadAloud({ synth: null, makeUtterance: (text) => new FakeUtterance(text), storage: null, language: () => "en" });
    expect(player.isReadAloudAvailable()).toBe(false);
    player.readAloud("m1", "Hello.");
    expect(player.stateOf("m1")).toBe("idle");
  });
});
