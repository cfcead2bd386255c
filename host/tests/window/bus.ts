// A private session bus for the tests that need the application's single-instance name to themselves.
import { spawn } from "node:child_process";

export interface Bus {
  address: string;
  stop(): void;
}

export function startBus(): Promise<Bus> {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("dbus-daemon gave no address")), 10_000);
    daemon.stdout.setEncoding("utf8").on("data", (chunk: string) => {
      text += chunk;
      const line = text.split("\n")[0];
      if (text.includes("\n") && line) {
        clearTimeout(timer);
        resolve({ address: line.trim(), stop: () => daemon.kill("SIGTERM") });
      }
    });
    daemon.once("error", reject);
  });
}
