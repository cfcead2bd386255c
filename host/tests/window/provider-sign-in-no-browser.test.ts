// Provider sign-in where no browser can be started (as under ./run on a machine without a default
// browser): the page keeps its own texts, and the console says what really went wrong.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startBus, type Bus } from "./bus";
import { builtCloudPort, withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox } from "./harness";

const clickGoogle = async (report: any, _host: any, data: any, { click, waitFor, sleep }: any) => {
  const google = await waitFor(
    () => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Continue with Google" && !b.disabled),
    "the Google button",
  );
  await click(google);
  if (data.pageFails) {
    await waitFor(() => document.body.innerText.includes("Sign-in failed."), "the failure text");
  } else {
    // The opener started; it fails on its own afterwards, which the page does not learn.
    await sleep(3000);
  }
  const alert = [...document.querySelectorAll("[role=alert], p")].map((p) => p.textContent?.trim()).find((t) => t?.startsWith("Sign-in failed"));
  await report({ shown: alert ?? null });
};

describe("provider sign-in without a browser", () => {
  let bus: Bus;
  withCloud();
  beforeAll(async () => {
    bus = await startBus();
  });
  afterAll(async () => {
    bus?.stop();
  });

  it.each([
    ["the opener cannot be found", "missing", true, /no browser could be started to open a link: .*xdg-open/],
    ["the opener finds no browser", "exit 3", false, /no browser opened a link \(is a default browser set for xdg-open\?\): .*3/],
  ])("%s: the page keeps its text and the console names the cause", async (_, opener, pageFails, logged) => {
    const box = sandbox();
    const bin = join(box.dir, "no-browser-bin");
    mkdirSync(bin);
    if (opener !== "missing") {
      writeFileSync(join(bin, "xdg-open"), "#!/bin/sh\nexit 3\n");
      chmodSync(join(bin, "xdg-open"), 0o755);
    }
    const env = {
      ...box.env,
      // Only the stand-in opener, or none at all: the system's own would find no browser either, but slowly.
      PATH: opener === "missing" ? bin : `${bin}:/usr/bin:/bin`,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      MORVO_SECRET_STORE_FILE: `${box.dir}/secrets.json`,
    };
    const run = await runInPage(box, clickGoogle, { args: ["--test-input"], env, data: { pageFails }, timeoutMs: 90_000 });
    const [report] = reportedSteps(run);
    expect(report).toEqual({ shown: pageFails ? "Sign-in failed. Check your details and try again." : null });
    expect(run.stderr).toMatch(logged);
    // The address (with the sign-in's state) stays out of the console.
    expect(run.stderr).not.toContain(`127.0.0.1:${builtCloudPort()}/`);
  });
});
