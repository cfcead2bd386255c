// A PulseAudio server of the test's own (host/tests/fixtures/private-pulse.sh): "mic" is a null sink whose
// monitor is the default source, so what paplay plays into it is what the host hears; "speaker" is the
// default sink, where the host's speech plays.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const script = resolve(dirname(fileURLToPath(import.meta.url)), "../../../host/tests/fixtures/private-pulse.sh");

export interface PrivatePulse {
  dir: string;
  server: string;
  /** Plays a WAV into the virtual microphone; resolves when it has played. */
  playIntoMicrophone(wav: string): Promise<void>;
  /** Records the "speaker" sink until the returned function is called; it answers the seconds from the first
   * to the last sound heard. */
  recordSpeaker(): () => Promise<number>;
  close(): void;
}

export function startPrivatePulse(): PrivatePulse {
  const dir = mkdtempSync(join(tmpdir(), "morvo-pulse-"));
  const server = execFileSync(script, [dir], { encoding: "utf8", timeout: 30_000 }).trim();
  const pid = Number(readFileSync(join(dir, "pid"), "utf8"));
  return {
    dir,
    server,
    playIntoMicrophone(wav) {
      return new Promise((done, fail) => {
        const child = spawn("paplay", [`--server=${server}`, "--device=mic", wav], { stdio: "ignore" });
        child.on("error", fail);
        child.on("exit", (code) => (code === 0 ? done() : fail(new Error(`paplay exited with ${code}`))));
      });
    },
    recordSpeaker() {
      const rate = 16000;
      const recorder = spawn(
        "parec",
        [`--server=${server}`, "--device=speaker.monitor", "--format=s16le", "--channels=1", `--rate=${rate}`, "--raw"],
        { stdio: ["ignore", "pipe", "ignore"] },
      );
      const chunks: Buffer[] = [];
      recorder.stdout.on("data", (chunk: Buffer) => chunks.push(chunk));
      return () =>
        new Promise<number>((done) => {
          recorder.once("exit", () => {
            const audio = Buffer.concat(chunks);
            let first = -1;
            let last = -1;
            for (let i = 0; i + 1 < audio.length; i += 2) {
              if (Math.abs(audio.readInt16LE(i)) > 300) {
                if (first < 0) first = i / 2;
                last = i / 2;
              }
            }
            done(first < 0 ? 0 : (last - first) / rate);
          });
          recorder.kill();
        });
    },
    close() {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** espeak-ng speaks the sentence into a WAV; the defaults are a voice and rate the recogniser gets right
 * (a rate of 0 keeps espeak-ng's own). */
export function speakToWav(dir: string, name: string, sentence: string, voice = "en-us+m3", rate = 140): string {
  const wav = join(dir, `${name}.wav`);
  execFileSync("espeak-ng", ["-v", voice, ...(rate ? ["-s", String(rate)] : []), "-w", wav, sentence]);
  return wav;
}

/** Seconds from the first to the last sound in a 16-bit mono PCM WAV that espeak-ng wrote. */
export function wavSoundSpan(wav: string): number {
  const bytes = readFileSync(wav);
  const rate = bytes.readUInt32LE(24);
  let first = -1;
  let last = -1;
  for (let i = 44; i + 1 < bytes.length; i += 2) {
    if (Math.abs(bytes.readInt16LE(i)) > 300) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return first < 0 ? 0 : (last - first) / 2 / rate;
}

/** Seconds of audio in a 16-bit PCM WAV that espeak-ng wrote. */
export function wavSeconds(wav: string): number {
  const bytes = readFileSync(wav);
  const rate = bytes.readUInt32LE(24);
  const channels = bytes.readUInt16LE(22);
  return (bytes.length - 44) / (2 * channels * rate);
}
