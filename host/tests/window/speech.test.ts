// Speech in the real window: the page starts a session over its bridge, the host hears espeak-ng's sentence
// through a private PulseAudio's virtual microphone, and the window's own timers end the utterance.
import { spawn, type ChildProcess } from "node:child_process";
import { runInPage, reportedSteps, sandbox } from "./harness";
import { speakToWav, startPrivatePulse } from "@/voice/testing/private-pulse";

describe("speech in the window", () => {
  it("listens, reports partials and ends the utterance with its transcript", { timeout: 150_000 }, async () => {
    const box = sandbox();
    const pulse = startPrivatePulse();
    const wav = speakToWav(pulse.dir, "weather", "what is the weather like today");
    // The sentence plays into the microphone every few seconds until the window is done.
    let player: ChildProcess | null = null;
    let playing = true;
    const playLoop = (async () => {
      while (playing) {
        await new Promise<void>((done) => {
          player = spawn("paplay", [`--server=${pulse.server}`, "--device=mic", wav], { stdio: "ignore" });
          player.on("exit", () => done());
        });
        await new Promise((r) => setTimeout(r, 3000));
      }
    })();
    try {
      const run = await runInPage(
        box,
        async (report) => {
          const shell = (window as any).__MORVO_INTERNALS__;
          const events: Array<{ kind: string; text: string; level: number }> = [];
          const channel = new shell.Channel();
          channel.onmessage = (event: any) => events.push(event);
          await shell.invoke("speech_start", { session: "window", voice: "", events: channel });
          // Listening may begin mid-sentence, so up to four utterances are heard, as dictation would.
          const deadline = Date.now() + 90_000;
          const transcripts = () => events.filter((e) => e.kind === "transcript").map((e) => e.text);
          let asked = 0;
          while (Date.now() < deadline && !events.some((e) => e.kind === "error")) {
            const heard = transcripts();
            if (heard.some((text) => /weather/i.test(text)) || heard.length >= 4) break;
            if (heard.length > asked) {
              asked = heard.length;
              await shell.invoke("speech_control", { session: "window", action: "listen", text: "" });
            }
            await new Promise((r) => setTimeout(r, 50));
          }
          await shell.invoke("speech_control", { session: "window", action: "stop", text: "" });
          await report({ kinds: events.map((e) => e.kind), transcripts: transcripts() });
        },
        { env: { PULSE_SERVER: pulse.server, LC_ALL: "", LC_MESSAGES: "", LANG: "en_US.UTF-8" }, timeoutMs: 120_000 },
      );
      const [steps] = reportedSteps(run);
      expect(steps.kinds[0]).toBe("voices");
      expect(steps.kinds).toContain("listening");
      expect(steps.kinds).toContain("partial");
      expect(steps.kinds).not.toContain("error");
      expect(steps.transcripts.some((text: string) => /weather/i.test(text)), steps.transcripts.join(" | ")).toBe(true);
    } finally {
      playing = false;
      (player as ChildProcess | null)?.kill();
      await playLoop;
      pulse.close();
    }
  });
});
