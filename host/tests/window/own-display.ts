// Gives one window test file a virtual display and a session bus of its own, so the files that run side by
// side never take each other's focus, input, window manager or bus names. Files that need the machine to
// themselves (the cloud stand-in's fixed port, ./run) stay in the serial project and use the suite's own.
import { spawn, type ChildProcess } from "node:child_process";
import type { Readable } from "node:stream";

function firstLine(stream: Readable, child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = "";
    stream.setEncoding("utf8");
    stream.on("data", (chunk: string) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    child.once("exit", (code) => reject(new Error(`${what} exited with ${code} before it was ready`)));
  });
}

const display = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
  stdio: ["ignore", "ignore", "ignore", "pipe"],
});
process.env.DISPLAY = `:${await firstLine(display.stdio[3] as Readable, display, "Xvfb")}`;
const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
process.env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.stdout!, bus, "the session bus");

afterAll(() => {
  bus.kill();
  display.kill();
});
