// The ears of the voice-call tests, on the private PulseAudio of ./private-pulse: recordings of a sink's
// monitor that know when each sample was heard, so what went into the virtual microphone and what came out
// of the speaker can be laid on one clock; the speaker looped back into the microphone, as a laptop's
// loudspeaker is heard by its own microphone; and a key word found in a recording by the same recogniser
// (pocketsphinx) the host listens with.
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";

export const RATE = 16_000;
/** A sample louder than this is sound; espeak-ng's silences and the null sinks' hiss stay far below. */
export const LOUD = 300;

export interface TimedRecording {
  /** Wall-clock time (ms) of the first sample louder than `LOUD` heard at or after `from`, or null. */
  firstLoud(from?: number): number | null;
  /** Wall-clock time (ms) of the last sample louder than `LOUD` heard at or before `to`, or null. */
  lastLoud(to?: number): number | null;
  /** Writes what was heard between two wall-clock times (all of it by default) as a 16 kHz mono WAV. */
  saveWav(path: string, from?: number, to?: number): string;
  stop(): Promise<void>;
}

/**
 * Records `device` (a sink's monitor, such as "speaker.monitor") of the server at `server`. Every block
 * parec hands over was heard just before it arrived, so a sample's time is the block's arrival less the
 * samples that follow it in the block.
 */
export async function recordTimed(server: string, device: string): Promise<TimedRecording> {
  const recorder = spawn(
    "parec",
    [`--server=${server}`, `--device=${device}`, "--format=s16le", "--channels=1", `--rate=${RATE}`, "--raw", "--latency-msec=10"],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let samples = new Int16Array(RATE * 60);
  let count = 0;
  // For each block: the index just past its last sample and the time it arrived.
  const blocks: Array<{ end: number; at: number }> = [];
  let carry: Buffer = Buffer.alloc(0);
  let started = false;
  recorder.stdout.on("data", (chunk: Buffer) => {
    const at = Date.now();
    started = true;
    const data = carry.length ? Buffer.concat([carry, chunk]) : chunk;
    const whole = data.length - (data.length % 2);
    if (count + whole / 2 > samples.length) {
      const grown = new Int16Array(Math.max(samples.length * 2, count + whole / 2));
      grown.set(samples.subarray(0, count));
      samples = grown;
    }
    for (let i = 0; i < whole; i += 2) samples[count++] = data.readInt16LE(i);
    carry = data.subarray(whole);
    blocks.push({ end: count, at });
  });
  let errors = "";
  recorder.stderr.setEncoding("utf8").on("data", (text: string) => (errors += text));
  const exited = new Promise<void>((done) => recorder.once("exit", () => done()));
  // parec says nothing until the stream runs; the null sink's monitor delivers silence from then on.
  const deadline = Date.now() + 10_000;
  while (!started) {
    if (recorder.exitCode !== null || Date.now() > deadline) throw new Error(`parec did not record ${device}: ${errors}`);
    await new Promise((done) => setTimeout(done, 20));
  }

  // When each block's last sample was heard. Blocks can arrive in bursts on a loaded machine, and a block
  // timed by its own arrival alone could then start before the one ahead of it ended, so a sample can be
  // no later than any later block's arrival less the samples between: times only grow with the index, and
  // a time found for a sample leads back to that sample.
  const heardAt = (): number[] => {
    const times = blocks.map((block) => block.at);
    for (let k = times.length - 2; k >= 0; k--) {
      times[k] = Math.min(times[k], times[k + 1] - ((blocks[k + 1].end - blocks[k].end) * 1000) / RATE);
    }
    return times;
  };
  const timeOf = (index: number): number => {
    const times = heardAt();
    const at = blocks.findIndex((b) => b.end > index);
    const k = at === -1 ? blocks.length - 1 : at;
    return times[k] - ((blocks[k].end - 1 - index) * 1000) / RATE;
  };
  const indexAt = (time: number): number => {
    // The first sample heard at or after `time`.
    const times = heardAt();
    let begin = 0;
    for (let k = 0; k < blocks.length; k++) {
      if (times[k] >= time) return Math.max(begin, blocks[k].end - 1 - Math.floor(((times[k] - time) * RATE) / 1000));
      begin = blocks[k].end;
    }
    return count;
  };
  const loud = (i: number) => Math.abs(samples[i]) > LOUD;
  return {
    firstLoud(from = -Infinity) {
      for (let i = indexAt(from); i < count; i++) if (loud(i)) return timeOf(i);
      return null;
    },
    lastLoud(to = Infinity) {
      const end = to === Infinity ? count : Math.min(count, indexAt(to));
      for (let i = end - 1; i >= 0; i--) if (loud(i)) return timeOf(i);
      return null;
    },
    saveWav(path, from = -Infinity, to = Infinity) {
      const start = indexAt(from);
      const end = to === Infinity ? count : Math.max(start, Math.min(count, indexAt(to)));
      writeFileSync(path, wavBytes(samples.subarray(start, end)));
      return path;
    },
    async stop() {
      if (recorder.exitCode === null) recorder.kill();
      await exited;
    },
  };
}

function wavBytes(pcm: Int16Array): Buffer {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + pcm.length * 2, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(pcm.length * 2, 40);
  return Buffer.concat([header, Buffer.from(pcm.buffer, pcm.byteOffset, pcm.length * 2)]);
}

/**
 * Plays the speaker into the virtual microphone until the returned function is called; the delay is
 * about what a room adds between a loudspeaker and a microphone.
 */
export function loopSpeakerIntoMicrophone(server: string): () => void {
  const id = execFileSync(
    "pactl",
    [`--server=${server}`, "load-module", "module-loopback", "source=speaker.monitor", "sink=mic", "latency_msec=30", "source_dont_move=true", "sink_dont_move=true"],
    { encoding: "utf8" },
  ).trim();
  return () => execFileSync("pactl", [`--server=${server}`, "unload-module", id]);
}

/**
 * Whether pocketsphinx hears `word` (in its dictionary) in a 16 kHz mono WAV. Key-word spotting looks for
 * that one word only, so a synthetic voice that the open recogniser gets half wrong still counts when the
 * word is really there, and a recording without it stays silent.
 */
export function hearsWord(wav: string, word: string): boolean {
  const heard = execFileSync(
    "pocketsphinx_continuous",
    ["-infile", wav, "-keyphrase", word.toLowerCase(), "-kws_threshold", "1e-20", "-logfn", "/dev/null"],
    { encoding: "utf8", timeout: 60_000 },
  );
  return heard.split(/\s+/).includes(word.toLowerCase());
}
