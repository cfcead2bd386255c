// A PulseAudio server of the test's own with one null sink, so that what the application plays can be
// recorded from the sink's monitor: the application gets `PULSE_SERVER`, and `record()` runs parec on the
// monitor and keeps the loudness of every slice it hears with the time it arrived.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

const SINK = "morvo_test_sink";
const RATE = 16_000;

export interface Loudness {
  /** Wall-clock time (ms) the slice arrived. */
  at: number;
  /** Largest absolute sample of the slice, 0 to 32767. */
  peak: number;
}

export interface PrivatePulse {
  /** The environment the application needs to play into the null sink. */
  env: Record<string, string>;
  /** Starts recording the sink's monitor; `slices()` answers what was heard so far. */
  record(): { slices(): Loudness[]; stop(): void };
  stop(): Promise<void>;
}

const stopped = (child: ChildProcess) =>
  new Promise<void>((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });

export async function startPrivatePulse(dir: string): Promise<PrivatePulse> {
  const runtime = join(dir, "pulse");
  mkdirSync(runtime, { recursive: true });
  const socket = join(runtime, "native");
  const base = { ...process.env, PULSE_RUNTIME_PATH: runtime, PULSE_STATE_PATH: runtime, HOME: dir } as Record<string, string>;
  const server = spawn(
    "pulseaudio",
    [
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--use-pid-file=no",
      "-n",
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      `--load=module-null-sink sink_name=${SINK} rate=${RATE} channels=1`,
      `--load=module-always-sink`,
    ],
    { env: base, stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  server.stdout?.on("data", (chunk: Buffer) => (output += chunk));
  server.stderr?.on("data", (chunk: Buffer) => (output += chunk));
  const env = { PULSE_SERVER: `unix:${socket}`, PULSE_RUNTIME_PATH: runtime };
  const deadline = Date.now() + 15_000;
  for (;;) {
    const info = spawnSync("pactl", ["info"], { env: { ...base, ...env }, encoding: "utf8" });
    if (info.status === 0) break;
    if (server.exitCode !== null || Date.now() > deadline) {
      await stopped(server);
      throw new Error(`the private PulseAudio did not start:\n${output}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  spawnSync("pactl", ["set-default-sink", SINK], { env: { ...base, ...env } });

  return {
    env,
    record() {
      const heard: Loudness[] = [];
      const recorder = spawn("parec", ["-d", `${SINK}.monitor`, "--raw", "--format=s16le", `--rate=${RATE}`, "--channels=1", "--latency-msec=20"], {
        env: { ...base, ...env },
        stdio: ["ignore", "pipe", "ignore"],
      });
      let carry: Buffer = Buffer.alloc(0);
      recorder.stdout?.on("data", (chunk: Buffer) => {
        const data = carry.length > 0 ? Buffer.concat([carry, chunk]) : chunk;
        const whole = data.length - (data.length % 2);
        let peak = 0;
        for (let i = 0; i < whole; i += 2) peak = Math.max(peak, Math.abs(data.readInt16LE(i)));
        carry = data.subarray(whole);
        heard.push({ at: Date.now(), peak });
      });
      return { slices: () => heard, stop: () => void stopped(recorder) };
    },
    stop: () => stopped(server),
  };
}

/** The loudest slice heard between two times (ms), 0 when none arrived. */
export function loudestBetween(slices: Loudness[], from: number, to: number): number {
  return slices.filter((s) => s.at >= from && s.at <= to).reduce((max, s) => Math.max(max, s.peak), 0);
}
