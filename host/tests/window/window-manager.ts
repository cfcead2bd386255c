// A window manager (openbox) on the display the test runs on, for journeys that need one to carry out what
// the window asks of it: maximising, minimising. Started and stopped by the test that needs it.
import { execFileSync, spawn } from "node:child_process";
import { until } from "./harness";

/** The window manager's name on the display, once one has put up its check window. */
function runningManager(): string | undefined {
  try {
    const check = /window id # (0x[0-9a-f]+)/.exec(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }));
    if (!check) return undefined;
    const name = /= "(.*)"/.exec(execFileSync("xprop", ["-id", check[1], "_NET_WM_NAME"], { encoding: "utf8" }));
    return name?.[1];
  } catch {
    // No property yet, or the check window of an earlier manager that is gone.
    return undefined;
  }
}

export async function startWindowManager(): Promise<{ stop(): Promise<void> }> {
  const child = spawn("openbox", ["--sm-disable"], { stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr!.setEncoding("utf8").on("data", (chunk: string) => (errors += chunk));
  try {
    await until(
      "the window manager",
      () => {
        if (child.exitCode !== null) throw new Error(`openbox exited with ${child.exitCode}: ${errors}`);
        return runningManager() === "Openbox" ? true : undefined;
      },
      30_000,
    );
  } catch (error) {
    child.kill();
    throw error;
  }
  return {
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}
