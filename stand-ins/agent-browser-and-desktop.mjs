// The stand-in agent programs (agent-browser, agent-desktop) for the host's tests. Each start records what it
// got and answers as its script says, including the ways a real program misbehaves.
//
// Environment (PREFIX is STANDIN_AGENT_BROWSER or STANDIN_AGENT_DESKTOP):
//   PREFIX_RECORD  a file to which one JSON line {argv, stdin, input?, pid, holder?} is appended per start
//                  (argv without the program; stdin "null-device" or "other"; input: what was read from a
//                  standard input that is not the null device)
//   PREFIX_SCRIPT  a JSON file {replies: [reply, ...]}; a start takes the first reply whose `match` equals
//                  one of its arguments (or, with `matchInput`, occurs in its input), or that has neither
// Reply (every field optional):
//   stdout          text for standard output (default "")
//   stdoutBase64    bytes for standard output, base64 (for output that is not valid UTF-8)
//   stderr          text for the error output
//   status          exit status (default 0)
//   sleepMs         how long to wait before answering
//   outputBytes     write this many bytes of "0123456789abcdef" repeated instead of `stdout`
//   holdOutput      leave a grandchild holding standard output and error open for 60 s (its pid is recorded)
import { spawn } from "node:child_process";
import { appendFileSync, fstatSync, readFileSync, statSync, writeSync } from "node:fs";

export async function standIn(prefix) {
  const argv = process.argv.slice(2);
  const kind = stdinKind();
  const input = kind === "other" ? readFileSync(0, "utf8") : undefined;
  const script = process.env[`${prefix}_SCRIPT`];
  const replies = script ? (JSON.parse(readFileSync(script, "utf8")).replies ?? []) : [];
  const reply =
    replies.find((r) =>
      r.match !== undefined
        ? argv.includes(r.match)
        : r.matchInput !== undefined
          ? (input ?? "").includes(r.matchInput)
          : true,
    ) ?? {};

  const record = { argv, stdin: kind, pid: process.pid };
  if (input !== undefined) record.input = input;
  if (reply.holdOutput) {
    const holder = spawn("sleep", ["60"], { stdio: ["ignore", "inherit", "inherit"], detached: true });
    holder.unref();
    record.holder = holder.pid;
  }
  const log = process.env[`${prefix}_RECORD`];
  if (log) appendFileSync(log, JSON.stringify(record) + "\n");

  if (reply.sleepMs) await new Promise((resolve) => setTimeout(resolve, reply.sleepMs));
  if (reply.outputBytes !== undefined) {
    const pattern = "0123456789abcdef";
    writeAll(1, pattern.repeat(Math.ceil(reply.outputBytes / pattern.length)).slice(0, reply.outputBytes));
  } else if (reply.stdoutBase64 !== undefined) {
    writeAll(1, Buffer.from(reply.stdoutBase64, "base64"));
  } else {
    writeAll(1, reply.stdout ?? "");
  }
  if (reply.stderr) writeAll(2, reply.stderr);
  process.exit(reply.status ?? 0);
}

function stdinKind() {
  try {
    const own = fstatSync(0);
    const nul = statSync("/dev/null");
    return own.isCharacterDevice() && own.rdev === nul.rdev ? "null-device" : "other";
  } catch {
    return "other";
  }
}

function writeAll(fd, data) {
  const buffer = Buffer.isBuffer(data) ? data : Buffer.from(data);
  for (let done = 0; done < buffer.length; ) done += writeSync(fd, buffer, done, buffer.length - done);
}
