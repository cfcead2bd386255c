// A voice call in the real window: the composer's voice button opens the call, espeak-ng says "what is
// the weather like today" into a private PulseAudio's virtual microphone, the host recognises it, the
// chat server stand-in answers in two sentences with the second held back, and the host speaks the first
// into the private speaker while the second still waits. Then the call listens again, "End" stores the
// call as a chat named after the user's words and the ended bar says how long it lasted. Beside it: the
// speaker looped back into the microphone never becomes a user turn, and the two ways a call fails
// before it starts show their sentences.
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { resolveLocalChatModel } from "@/records/controller-types";
import { catalogEntry } from "@/models/catalog";
import { formatGigabytes } from "@/models/download";
import { hearsWord } from "@/voice/testing/call-audio";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox } from "./harness";
import { voiceCallPage } from "./voice-call-page";
import { FIRST_SENTENCE, KEY_WORD, SECOND_SENTENCE, USER_SENTENCE, startVoiceRig, weatherReply, type VoiceRig } from "./voice-call-rig";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");
const MEMORY_GB = 32;
// Long enough that the whole first sentence has been spoken before the second arrives, on any machine.
const HOLD_MS = 8000;

/**
 * How many of the user's words the recogniser got: it hears a synthetic voice imperfectly ("what is a
 * winner like to do"), so the check is that the words on screen are the user's, not that all are right.
 */
const sharedWords = (heard: string) => {
  const words = new Set(heard.toLowerCase().split(/\W+/));
  return USER_SENTENCE.split(" ").filter((word) => words.has(word)).length;
};

const cloud = withCloud();

/** A signed-in window on a rig of its own; `steps` run in one launch. */
async function withRig(steps: string[], options: { env?: Record<string, string>; data?: object; prepare?: (rig: VoiceRig) => void } = {}) {
  const box = sandbox();
  const rig = await startVoiceRig(box, [weatherReply(HOLD_MS)]);
  try {
    options.prepare?.(rig);
    const run = await runInPage(box, voiceCallPage, {
      args: ["--test-input", `--test-memory-gb=${MEMORY_GB}`],
      env: { ...rig.env, ...options.env },
      timeoutMs: 300_000,
      data: {
        steps: ["sign-in", ...steps],
        email: `voice-${Date.now()}@example.com`,
        cloud: cloud.url,
        llamaPort: rig.llamaPort,
        mouth: rig.mouth,
        second: SECOND_SENTENCE,
        screenshots: SCREENSHOTS,
        ...options.data,
      },
    });
    return { rig, reports: reportedSteps(run), box };
  } catch (error) {
    await rig.close();
    throw error;
  }
}

describe("a voice call in the real window", () => {
  it("hears the user, speaks the first sentence while the second is held back, listens again and is stored on End", { timeout: 360_000 }, async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const { rig, reports, box } = await withRig(["call", "screenshots", "end"], { data: { screenshotPrefix: "voice-call", endedScreenshots: true } });
    try {
      const [, called, shots, ended, endedShots] = reports;
      expect(reports.map((r) => r.step)).toEqual(["sign-in", "call", "screenshots", "end", "ended-screenshots"]);

      // The screen walks the call's states in order, and the caption showed the user's words.
      const order = ["connecting", "listening", "user-speaking", "thinking", "assistant-speaking", "listening"];
      const walked = called.states.filter((s: string) => order.includes(s));
      expect(walked.filter((s: string, i: number) => s !== walked[i - 1])).toEqual(expect.arrayContaining(order));
      const firstIndex = (s: string, from = 0) => walked.indexOf(s, from);
      expect(firstIndex("listening")).toBeLessThan(firstIndex("user-speaking"));
      expect(firstIndex("user-speaking")).toBeLessThan(firstIndex("thinking"));
      expect(firstIndex("thinking")).toBeLessThan(firstIndex("assistant-speaking"));
      expect(firstIndex("listening", firstIndex("assistant-speaking"))).toBeGreaterThan(0);
      expect(called.state).toBe("listening");
      const [turn] = called.turns;
      expect(sharedWords(turn.userCaption), turn.userCaption).toBeGreaterThanOrEqual(2);

      // The first sentence was on screen and in the speaker before the stand-in let the second go.
      expect(turn.captionAtSpeaking).toContain(FIRST_SENTENCE.trim());
      expect(turn.captionAtSpeaking).not.toContain(SECOND_SENTENCE);
      const firstSound = rig.speaker.firstLoud(turn.thinkingAt);
      expect(firstSound, "the speaker played nothing").not.toBeNull();
      expect(firstSound!).toBeLessThan(turn.secondShownAt);
      const heard = rig.speaker.saveWav(join(box.dir, "first-sentence.wav"), turn.thinkingAt, turn.secondShownAt);
      expect(hearsWord(heard, KEY_WORD), "the key word in the first sentence as played").toBe(true);
      // Nothing was played before the reply: the call never spoke over the user.
      expect(rig.speaker.firstLoud()).toBe(firstSound);

      for (const [sizes, prefix] of [[shots.sizes, "voice-call"], [endedShots.sizes, "voice-call-ended"]] as const) {
        for (const theme of ["light", "dark"]) {
          expect((sizes as any)[theme].width).toBeGreaterThan(0);
          expect(existsSync(join(SCREENSHOTS, `${prefix}-${theme}.png`))).toBe(true);
        }
      }

      // End: the user's and the assistant's turns are the chat's messages, named after the user's words.
      expect(ended.roles).toEqual(["user", "assistant"]);
      // The stored turn is the final transcript, which may differ from the last partial on screen.
      expect(sharedWords(ended.texts[0]), ended.texts[0]).toBeGreaterThanOrEqual(2);
      expect(ended.texts[1]).toContain(FIRST_SENTENCE.trim());
      expect(ended.texts[1]).toContain(SECOND_SENTENCE);
      const sixWords = ended.texts[0].split(/\s+/).filter(Boolean).slice(0, 6).join(" ").replace(/[.,!?;:]+$/, "");
      expect(ended.titles[0]).toBe(sixWords);
      expect(ended.bar).toMatch(/^Voice chat ended (\d+m( \d+s)?|\d+s)/);
    } finally {
      await rig.close();
    }
  });

  it("never takes its own reply, played back into the microphone, as a new user turn", { timeout: 360_000 }, async () => {
    let unloop: (() => void) | null = null;
    const { rig, reports } = await withRig(["call", "end"], {
      data: { listenAfterMs: 8000 },
      prepare: (r) => {
        unloop = r.loop();
      },
    });
    try {
      const [, called, ended] = reports;
      // The loop was really on: the reply came back into the microphone.
      const [turn] = called.turns;
      const firstSound = rig.speaker.firstLoud(turn.thinkingAt)!;
      expect(rig.mic.firstLoud(firstSound - 50)).not.toBeNull();
      // From the first spoken sentence on, nothing was heard as the user: no caption of the user's, no
      // second user turn stored.
      expect(called.states.slice(called.states.indexOf("assistant-speaking"))).not.toContain("user-speaking");
      expect(called.afterwards.filter((s: string) => s !== "listening")).toEqual([]);
      expect(ended.roles).toEqual(["user", "assistant"]);
    } finally {
      (unloop as (() => void) | null)?.();
      await rig.close();
    }
  });

  it.each([
    {
      name: "the chat model's files are missing",
      prepare: (rig: VoiceRig) => {
        rmSync(join(rig.root, "models"), { recursive: true, force: true });
        mkdirSync(join(rig.root, "models"));
      },
      env: {},
      error: () => {
        const entry = catalogEntry(resolveLocalChatModel(MEMORY_GB, undefined))!;
        return `${entry.displayName} (${formatGigabytes(entry.totalBytes)}) isn't downloaded yet. Download it in Settings → On-device models.`;
      },
    },
    {
      name: "the speech model folder is missing",
      prepare: () => {},
      env: { MORVO_SPEECH_MODEL_DIR: "/nonexistent/speech-model" },
      error: () => "On-device speech recognition is unavailable for your Mac’s current language.",
    },
  ])("shows why the call cannot start when $name, and Close leaves no empty chat", { timeout: 360_000 }, async ({ prepare, env, error }) => {
    const { rig, reports } = await withRig(["failure"], { prepare, env });
    try {
      const [, failed] = reports;
      expect(failed.error).toBe(error());
      expect(failed.status).toBe("Couldn't start the call");
      // The call had no turns: its new "Voice chat" is gone, and there is no ended bar.
      expect(failed.titles).not.toContain("Voice chat");
      expect(failed.bar).toBe(false);
      expect(rig.speaker.firstLoud()).toBeNull();
    } finally {
      await rig.close();
    }
  });
});
