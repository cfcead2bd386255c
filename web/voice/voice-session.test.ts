import { describe, expect, it } from "vitest";
import type { AgentEvent } from "@/records/agent-types";
import type { SpeechEvent } from "./speech";
import {
  ECHO_DELAY_MS,
  NO_REPLY_TEXT,
  OUTSIDE_SHELL_TEXT,
  VoiceSession,
  type VoiceCallState,
  type VoiceTurn,
} from "./voice-session";
import { onThisComputer } from "@/kit/platform-words";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}
function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

/** A reply stream the test feeds event by event. */
function scriptedReply() {
  const queue: (AgentEvent | Error | "end")[] = [];
  let wake: (() => void) | null = null;
  const calls: { turns: VoiceTurn[]; signal: AbortSignal }[] = [];
  const push = (item: AgentEvent | Error | "end") => {
    queue.push(item);
    wake?.();
  };
  async function* reply(turns: VoiceTurn[], signal: AbortSignal): AsyncIterable<AgentEvent> {
    calls.push({ turns, signal });
    for (;;) {
      while (queue.length === 0) await new Promise<void>((resolve) => (wake = resolve));
      const item = queue.shift()!;
      if (item === "end") return;
      if (item instanceof Error) throw item;
      yield item;
    }
  }
  return {
    reply,
    calls,
    text: (delta: string) => push({ type: "text-delta", delta }),
    event: (event: AgentEvent) => push(event),
    end: () => push("end"),
    throw: (error: Error) => push(error),
  };
}

/** A call wired to a fake host that records every command in order, with a clock and timers of its own. */
function setUp(options: { desktop?: boolean; voice?: string; prepare?: () => Promise<void> } = {}) {
  const log: string[] = [];
  let clock = 1_000;
  let timers: { at: number; run: () => void; id: number }[] = [];
  let nextTimer = 1;
  let onEvent: ((event: SpeechEvent) => void) | null = null;
  let startAnswer = deferred();
  startAnswer.resolve();
  const controlAnswers = new Map<string, Deferred<void>>();
  const ended: { turns: VoiceTurn[]; durationMs: number }[] = [];
  const reply = scriptedReply();
  const states: VoiceCallState[] = [];
  let prepared = 0;

  const session = new VoiceSession(
    {
      prepare: options.prepare ?? (async () => void prepared++),
      reply: reply.reply,
      onEnded: (turns, durationMs) => {
        log.push("ended");
        ended.push({ turns, durationMs });
      },
    },
    {
      desktop: () => options.desktop ?? true,
      preferredVoice: () => options.voice ?? "",
      now: () => clock,
      newSessionId: () => "call-1",
      setTimeout: (run, ms) => {
        const id = nextTimer++;
        timers.push({ at: clock + ms, run, id });
        return id;
      },
      clearTimeout: (id) => {
        timers = timers.filter((timer) => timer.id !== id);
      },
      speech: {
        start(session, voice, handler) {
          log.push(`speech_start ${session} voice=${voice}`);
          onEvent = handler;
          return startAnswer.promise;
        },
        control(session, action, text = "") {
          log.push(`${action}${text === "" ? "" : `: ${text}`}`);
          expect(session).toBe("call-1");
          return controlAnswers.get(action)?.promise ?? Promise.resolve();
        },
      },
    },
  );
  session.subscribe(() => {
    const { state } = session.getSnapshot();
    if (states.at(-1) !== state) states.push(state);
  });

  const emit = async (kind: string, text = "", level = 0) => {
    if (!onEvent) throw new Error("no speech channel yet");
    onEvent({ kind, text, level });
    await flush();
  };
  return {
    session,
    log,
    ended,
    reply,
    states,
    emit,
    prepared: () => prepared,
    snapshot: () => session.getSnapshot(),
    /** The next start answer stays pending until the test settles it. */
    holdStart: () => (startAnswer = deferred()),
    holdControl: (action: string) => {
      const answer = deferred();
      // The session takes the answer only when the action's turn comes; a rejection set up early waits.
      answer.promise.catch(() => {});
      controlAnswers.set(action, answer);
      return answer;
    },
    advance: async (ms: number) => {
      clock += ms;
      const due = timers.filter((timer) => timer.at <= clock);
      timers = timers.filter((timer) => timer.at > clock);
      for (const timer of due) timer.run();
      await flush();
    },
    /** Runs the call up to listening, with `at` the clock when the microphone first ran. */
    async listening() {
      await session.start();
      await emit("voices", JSON.stringify([{ id: "v1", name: "Ava", language: "en-US" }]));
      await emit("listening");
    },
    /** Says something and lets the reply begin. */
    async say(text: string) {
      await emit("partial", text);
      await emit("transcript", text);
    },
  };
}

describe("VoiceSession: a whole call", () => {
  it("walks every state, speaks each finished sentence, listens again after the echo delay and stores the turns", async () => {
    const call = setUp({ voice: "com.voice.ava" });
    expect(call.snapshot()).toMatchObject({ state: "idle", muted: false, caption: "", activity: null, error: null, level: 0, startedAt: null, voices: [] });
    await call.listening();
    expect(call.snapshot()).toMatchObject({ state: "listening", startedAt: 1_000, voices: [{ id: "v1", name: "Ava", language: "en-US" }] });

    await call.emit("level", "", 0.5);
    expect(call.snapshot().level).toBe(0.5);
    await call.emit("partial", "what is the weather");
    expect(call.snapshot()).toMatchObject({ state: "user-speaking", caption: "what is the weather" });
    await call.advance(2_000);
    await call.emit("transcript", "what is the weather like today");
    expect(call.snapshot()).toMatchObject({ state: "thinking", caption: "", level: 0 });
    expect(call.reply.calls[0].turns).toEqual([{ role: "user", text: "what is the weather like today", at: 3_000 }]);

    call.reply.event({ type: "tool-call", toolName: "web_search", input: { query: "weather" } });
    await flush();
    expect(call.snapshot().activity).toMatch(/…$/);
    call.reply.event({ type: "tool-result", toolName: "web_search", output: "sunny" });
    await flush();
    expect(call.snapshot().activity).toBeNull();

    call.reply.text("Sure. ");
    await flush();
    expect(call.log).not.toContain("speak: Sure.");
    call.reply.text("It is **sunny** and warm today. Take a hat");
    await flush();
    expect(call.snapshot()).toMatchObject({ state: "assistant-speaking", caption: "Sure. It is **sunny** and warm today. Take a hat" });
    await call.emit("spoken");
    expect(call.snapshot().state).toBe("thinking");
    call.reply.text(" with you");
    call.reply.end();
    await flush();
    expect(call.snapshot().state).toBe("assistant-speaking");
    await call.emit("spoken");
    expect(call.snapshot().state).toBe("listening");

    await call.advance(ECHO_DELAY_MS - 1);
    expect(call.log.at(-1)).toBe("speak: Take a hat with you");
    await call.advance(1);
    expect(call.log.at(-1)).toBe("listen");

    await call.advance(5_000);
    await call.session.hangup();
    expect(call.snapshot()).toMatchObject({ state: "ended", level: 0 });
    expect(call.states).toEqual(["connecting", "listening", "user-speaking", "thinking", "assistant-speaking", "thinking", "assistant-speaking", "listening", "ended"]);
    expect(call.log).toEqual([
      "speech_start call-1 voice=com.voice.ava",
      "speak: Sure. It is sunny and warm today.",
      "speak: Take a hat with you",
      "listen",
      "stop",
      "ended",
    ]);
    expect(call.ended).toEqual([
      {
        turns: [
          { role: "user", text: "what is the weather like today", at: 3_000 },
          { role: "assistant", text: "Sure. It is **sunny** and warm today. Take a hat with you", at: 3_000 },
        ],
        durationMs: 7_400,
      },
    ]);
    // A second hang-up stores nothing more.
    await call.session.hangup();
    expect(call.ended).toHaveLength(1);
  });

  it("ignores events of the speech channel once the call has ended", async () => {
    const call = setUp();
    await call.listening();
    await call.session.hangup();
    await call.emit("partial", "late words");
    await call.emit("listening");
    expect(call.snapshot()).toMatchObject({ state: "ended", caption: "" });
  });
});

describe("VoiceSession: controls and the final stop", () => {
  it("sends controls one after another and the stop only after them, even while one is slow", async () => {
    const call = setUp();
    await call.listening();
    const slowMute = call.holdControl("mute");
    call.session.toggleMute();
    call.session.toggleMute();
    await flush();
    expect(call.log.slice(1)).toEqual(["mute"]);
    const hungUp = call.session.hangup();
    await flush();
    expect(call.log.slice(1)).toEqual(["mute"]);
    slowMute.resolve();
    await hungUp;
    // The unmute and listen queued before the hang-up are dropped: the call had ended by their turn.
    expect(call.log.slice(1)).toEqual(["mute", "stop", "ended"]);
  });

  it("sends the stop only after a pending start answered", async () => {
    const call = setUp();
    const answer = call.holdStart();
    const started = call.session.start();
    await flush();
    const hungUp = call.session.hangup();
    await flush();
    expect(call.log).toEqual(["speech_start call-1 voice="]);
    answer.resolve();
    await Promise.all([started, hungUp]);
    expect(call.log).toEqual(["speech_start call-1 voice=", "stop", "ended"]);
  });

  it("sends no speech_start when hung up while connecting, and stores an empty call", async () => {
    const preparation = deferred();
    const call = setUp({ prepare: () => preparation.promise });
    const started = call.session.start();
    expect(call.snapshot().state).toBe("connecting");
    await call.session.hangup();
    preparation.resolve();
    await started;
    expect(call.log).toEqual(["ended"]);
    expect(call.ended).toEqual([{ turns: [], durationMs: 0 }]);
  });
});

describe("VoiceSession: what it hears", () => {
  it("ignores a transcript while muted and a partial while the assistant speaks", async () => {
    const call = setUp();
    await call.listening();
    call.session.toggleMute();
    await call.emit("level", "", 0.7);
    await call.emit("partial", "muted words");
    await call.emit("transcript", "muted words");
    expect(call.snapshot()).toMatchObject({ state: "listening", caption: "", level: 0, muted: true });
    expect(call.reply.calls).toHaveLength(0);

    call.session.toggleMute();
    await call.say("hello there");
    call.reply.text("This sentence is spoken now. ");
    await flush();
    expect(call.snapshot().state).toBe("assistant-speaking");
    await call.emit("partial", "my own voice");
    await call.emit("transcript", "my own voice");
    await call.emit("listening");
    expect(call.snapshot()).toMatchObject({ state: "assistant-speaking", caption: "This sentence is spoken now. " });
    expect(call.reply.calls).toHaveLength(1);
  });

  it("listens 400 ms after the last spoken sentence, but not when muted meanwhile", async () => {
    const call = setUp();
    await call.listening();
    await call.say("first question");
    call.reply.text("A first answer to that.");
    call.reply.end();
    await flush();
    await call.emit("spoken");
    await call.advance(ECHO_DELAY_MS);
    expect(call.log.at(-1)).toBe("listen");

    await call.emit("listening");
    await call.say("second question");
    call.reply.text("A second answer to that.");
    call.reply.end();
    await flush();
    await call.emit("spoken");
    call.session.toggleMute();
    await call.advance(ECHO_DELAY_MS * 2);
    expect(call.log.filter((line) => line === "listen")).toHaveLength(1);
    expect(call.log.at(-1)).toBe("mute");
  });

  it.each([
    ["listening with no echo wait", "listening", ["mute", "unmute", "listen"]],
    ["during the echo wait", "echo", ["mute", "unmute", "listen"]],
    ["while thinking", "thinking", ["mute", "unmute"]],
  ])("unmuting %s", async (_name, where, controls) => {
    const call = setUp();
    await call.listening();
    if (where !== "listening") {
      await call.say("a question");
      if (where === "echo") {
        call.reply.text("An answer that is spoken.");
        call.reply.end();
        await flush();
        await call.emit("spoken");
      }
    }
    const before = call.log.length;
    call.session.toggleMute();
    call.session.toggleMute();
    await flush();
    // During the echo wait the unmute itself sends no listen; the timer's listen follows.
    if (where === "echo") {
      expect(call.log.slice(before)).toEqual(["mute", "unmute"]);
      await call.advance(ECHO_DELAY_MS);
    }
    expect(call.log.slice(before)).toEqual(controls);
  });

  it("muting while the user speaks drops the caption and goes back to listening", async () => {
    const call = setUp();
    await call.listening();
    await call.emit("partial", "half a sent");
    call.session.toggleMute();
    expect(call.snapshot()).toMatchObject({ state: "listening", caption: "", muted: true, level: 0 });
  });
});

describe("VoiceSession: failures", () => {
  type Failure = (call: ReturnType<typeof setUp>) => Promise<void>;
  const midReply = async (call: ReturnType<typeof setUp>) => {
    await call.listening();
    await call.say("tell me something");
    call.reply.text("Partial answer so far");
    await flush();
  };
  const cases: [string, Partial<Parameters<typeof setUp>[0]>, Failure, string, VoiceTurn["role"][]][] = [
    ["outside the desktop shell", { desktop: false }, (call) => call.session.start(), onThisComputer(OUTSIDE_SHELL_TEXT), []],
    ["a rejected preparation", { prepare: () => Promise.reject(new Error("The model is still downloading.")) }, (call) => call.session.start(), "The model is still downloading.", []],
    [
      "a rejected speech_start",
      {},
      async (call) => {
        const answer = call.holdStart();
        const started = call.session.start();
        answer.reject("no speech here");
        await started;
      },
      "no speech here",
      [],
    ],
    ["an error event", {}, async (call) => { await midReply(call); await call.emit("error", "No microphone is available."); }, "No microphone is available.", ["user", "assistant"]],
    ["a blank reply", {}, async (call) => { await call.listening(); await call.say("hello"); call.reply.text("  "); call.reply.end(); await flush(); }, NO_REPLY_TEXT, ["user"]],
    ["a thrown reply error", {}, async (call) => { await midReply(call); call.reply.throw(new Error("Connection lost")); await flush(); }, "Connection lost", ["user", "assistant"]],
    [
      "a rejected control",
      {},
      async (call) => {
        call.holdControl("speak").reject(new Error("speech refused"));
        await midReply(call);
        call.reply.text(". More words follow");
        await flush();
      },
      "speech refused",
      ["user", "assistant"],
    ],
  ];

  it.each(cases)("%s fails with its text, keeps the partial reply and stores on hang-up", async (_name, options, failure, text, roles) => {
    const call = setUp(options);
    await failure(call);
    expect(call.snapshot()).toMatchObject({ state: "error", error: text, activity: null, level: 0 });
    await flush();
    // Events and replies after the failure change nothing.
    call.reply.text(" ignored");
    await flush();
    await call.session.hangup();
    expect(call.ended).toHaveLength(1);
    expect(call.ended[0].turns.map((turn) => turn.role)).toEqual(roles);
    if (roles.includes("assistant")) expect(call.ended[0].turns[1].text).toMatch(/^Partial answer so far/);
    expect(call.log.filter((line) => line === "stop").length).toBeLessThanOrEqual(1);
    if (call.log[0]?.startsWith("speech_start")) expect(call.log.slice(-2)).toEqual(["stop", "ended"]);
  });
});
