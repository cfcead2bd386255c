// What the window says when the keyring cannot be read: a real gnome-keyring on a private bus holds this
// computer's sync identity from a first, signed-in run; the test then locks it, as a new desktop session
// finds it. At the next start the keyring's real unlock prompt goes away unanswered, and the settings' sync
// line and the devices card say so in plain words; "Try again" beside the sync line asks the keyring again,
// no new identity is made or registered however often it is turned away, and once the keyring is open again
// the next start syncs with the identity it had.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startBus, type Bus } from "./bus";
import { prompters } from "./keyring-prompts";
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, screenshotDir, until } from "./harness";
import type { PageKit } from "./page-kit";

const PASSWORD = "morvo-window-keyring";
const SERVICE = "app.vedadav.desktop";

/** The page's side: to the settings, then the sync line and the devices card as they settle. */
async function journey(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, byText, sleep, screenshots } = kit;
  if (data.step === "first") await kit.signIn(data.email, data.cloud);
  const settings = await waitFor(
    () => [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar] button")].find((b) => b.textContent?.trim() === "Settings"),
    "the Settings entry",
    60_000,
  );
  await click(settings);
  const line = await waitFor(
    () => [...document.querySelectorAll<HTMLElement>("p")].find((p) => p.textContent?.startsWith("Sync between your devices: ")),
    "the sync line",
  );
  // Every text the line shows from here on, in order.
  const shown = [line.textContent!];
  new MutationObserver(() => {
    if (shown.at(-1) !== line.textContent) shown.push(line.textContent!);
  }).observe(line, { childList: true, subtree: true, characterData: true });
  const settled = () => /: (problem: |up to date)/.test(line.textContent ?? "");
  await waitFor(settled, "the sync line to settle", 120_000);
  const devices = await waitFor(() => document.getElementById("settings-devices"), "the devices card");
  await waitFor(() => !devices.innerText.includes("Starting…"), "the devices card to settle", 60_000);
  if (data.step === "locked") {
    // The user asks again with the button beside the sync line: the keyring is asked again (its prompt is
    // turned away once more) and the pass meets the same failure.
    const before = shown.length;
    const again = await waitFor(
      () => [...line.parentElement!.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === "Try again"),
      "Try again beside the sync line",
    );
    await click(again);
    await waitFor(() => shown.length >= before + 2 && settled(), "another pass to end", 60_000);
    // Still usable: the composer of a new chat takes real typing.
    await click(byText("[data-slot=sidebar] button", "New chat") ?? (await kit.button("New chat")));
    const composer = await waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
    await click(composer);
    await kit.type(composer, "still here");
    await click(settings);
    await waitFor(() => document.getElementById("settings-devices"), "the settings again");
  }
  // The line as the settings show it now (after a return to them, a new element), once no pass runs. A pass
  // can start again at any moment (the window regaining the focus starts one), so the line is read settled
  // again just before it is reported.
  const settledLine = () =>
    waitFor(
      () => [...document.querySelectorAll("p")].find((p) => /^Sync between your devices: (problem: |up to date)/.test(p.textContent ?? "")),
      "the sync line, settled",
      60_000,
    );
  const current = await settledLine();
  current.closest("section")!.scrollIntoView({ block: "center" });
  await sleep(300);
  await screenshots(data.shots, `window-keyring-${data.step}-sync`);
  document.getElementById("settings-devices")!.scrollIntoView({ block: "start" });
  await sleep(300);
  await screenshots(data.shots, `window-keyring-${data.step}-devices`);
  const card = document.getElementById("settings-devices")!;
  await report({
    step: data.step,
    shown,
    line: (await settledLine()).textContent,
    devicesPanel: card.querySelector("[data-testid=devices-panel]") !== null,
    devicesLines: card.innerText.split("\n").filter((text) => text.trim() !== ""),
  });
}

describe("a keyring that cannot be read, in the real window", { timeout: 600_000 }, () => {
  let bus: Bus;
  let keyring: ChildProcess | null = null;
  const box = sandbox();
  const cloud = withCloud();
  const run = join(box.dir, "run");
  const daemonEnv = () => ({ ...process.env, ...box.env, HOME: box.dir, XDG_RUNTIME_DIR: run, DBUS_SESSION_BUS_ADDRESS: bus.address });
  const secretTool = (...args: string[]) => spawnSync("secret-tool", args, { env: daemonEnv(), encoding: "utf8", timeout: 20_000 });
  const serviceOwned = () =>
    spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], {
      env: daemonEnv(),
      encoding: "utf8",
    }).stdout.includes("boolean true");

  /** A keyring daemon whose login keyring is made (the first time) and opened with the password. */
  async function startUnlockedKeyring() {
    keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets", "--control-directory", join(run, "keyring")], {
      env: daemonEnv(),
      stdio: ["pipe", "ignore", "ignore"],
    });
    keyring.stdin!.end(PASSWORD);
    await until("the keyring daemon on the bus", () => (serviceOwned() ? true : undefined), 20_000);
  }
  async function stopKeyring() {
    const daemon = keyring;
    keyring = null;
    if (!daemon || daemon.exitCode !== null) return;
    await new Promise((done) => {
      daemon.once("exit", done);
      daemon.kill("SIGTERM");
    });
    await until("the keyring daemon to leave the bus", () => (serviceOwned() ? undefined : true), 20_000);
  }
  const stored = (account: string) => {
    const found = secretTool("lookup", "service", SERVICE, "account", account);
    // secret-tool ends the value with a line feed of its own when it has one to print.
    return found.status === 0 ? found.stdout.replace(/\n$/, "") : null;
  };

  beforeAll(async () => {
    bus = await startBus();
    mkdirSync(run, { recursive: true, mode: 0o700 });
    await startUnlockedKeyring();
  });
  afterAll(async () => {
    for (const pid of prompters(bus.address)) process.kill(pid, "SIGTERM");
    await stopKeyring();
    bus?.stop();
  });

  it("says so in the sync line and the devices card, asks again at Try again, and keeps the identity it cannot read", async () => {
    const email = "keyring-window@example.com";
    const shots = screenshotDir();
    const start = (step: string) =>
      runInPage(box, journey, {
        args: ["--test-input"],
        env: { HOME: box.dir, XDG_RUNTIME_DIR: run, DBUS_SESSION_BUS_ADDRESS: bus.address, MORVO_SECRET_STORE_FILE: "" },
        timeoutMs: 240_000,
        data: { step, email, cloud: cloud.url, shots },
      });
    const devicesOfAccount = async () => {
      const state = await (await fetch(`${cloud.url}/test/state?email=${encodeURIComponent(email)}`)).json();
      return state.accounts[0].devices.map((d: { deviceId: string; publicKey: string }) => ({ deviceId: d.deviceId, publicKey: d.publicKey }));
    };

    // First run: the keyring is open; sign-in makes this computer's identity there, and sync runs.
    const [first] = reportedSteps(await start("first"));
    expect(first.shown.at(-1)).toBe("Sync between your devices: up to date, encrypted so only your devices can read your chats");
    expect(first.devicesPanel).toBe(true);
    const identity = { id: stored("device-id"), secret: stored("device-secret") };
    expect(identity.id).toMatch(/^[A-Za-z0-9_-]{11}=$/);
    expect(identity.secret).toMatch(/^[A-Za-z0-9_-]{43}=$/);
    const registered = await devicesOfAccount();
    expect(registered.map((d: { deviceId: string }) => d.deviceId)).toEqual([identity.id]);

    // A new desktop session: the keyring is locked.
    // (Through the service's own Lock call: this secret-tool's "lock" crashes.)
    const login = "/org/freedesktop/secrets/collection/login";
    const gdbus = (objectPath: string, method: string, ...args: string[]) =>
      spawnSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", objectPath, "--method", method, ...args], {
        env: daemonEnv(),
        encoding: "utf8",
        timeout: 20_000,
      });
    const locked = gdbus("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", `['${login}']`);
    expect(locked.stdout, locked.stderr).toContain(`'${login}'`);
    expect(gdbus(login, "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked").stdout).toContain("<true>");
    // Every real unlock prompt that comes up over the window is turned away (its process ends unanswered).
    const seen = new Set<number>();
    const watching = setInterval(() => {
      for (const pid of prompters(bus.address)) {
        if (seen.has(pid)) continue;
        seen.add(pid);
        setTimeout(() => {
          try {
            process.kill(pid, "SIGTERM");
          } catch {
            // already gone
          }
        }, 1000);
      }
    }, 100);
    try {
      const second = start("locked");
      const [report] = reportedSteps(await second);
      const plain = "The keyring is locked. Unlock it when your desktop asks, then try again.";
      const problem = `Sync between your devices: problem: ${plain}`;
      expect(report.shown.at(-1)).toBe(problem);
      expect(report.line).toBe(problem);
      // Never "up to date" in a run that could not read its identity; the focus pass ends in the same problem.
      expect(report.shown.filter((text: string) => /up to date/.test(text))).toEqual([]);
      expect(report.shown.filter((text: string) => text === problem).length).toBeGreaterThanOrEqual(2);
      expect(report.devicesPanel).toBe(false);
      expect(report.devicesLines).toContain(plain);
    } finally {
      clearInterval(watching);
    }
    // The start asked, and "Try again" asked once more; no identity was made however often it was turned away.
    expect(seen.size).toBeGreaterThanOrEqual(2);
    expect(await devicesOfAccount()).toEqual(registered);

    // The keyring opened again (the next session's login): the same identity comes back and sync runs.
    await stopKeyring();
    await startUnlockedKeyring();
    expect({ id: stored("device-id"), secret: stored("device-secret") }).toEqual(identity);
    const [third] = reportedSteps(await start("unlocked"));
    expect(third.shown.at(-1)).toBe("Sync between your devices: up to date, encrypted so only your devices can read your chats");
    expect(third.devicesPanel).toBe(true);
    expect(await devicesOfAccount()).toEqual(registered);
    expect({ id: stored("device-id"), secret: stored("device-secret") }).toEqual(identity);
  });
});
