// The keyring asked from the real window while its prompt is up: a real gnome-keyring on a private bus,
// with no keyring yet, so storing an item raises the desktop's real prompt (gcr-prompter). The page keeps
// painting and taking real input while the prompt waits; a prompt that goes away unanswered fails the call,
// and a later call asks the keyring afresh instead of answering that failure for the rest of the run.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startBus, type Bus } from "./bus";
import { prompters } from "./keyring-prompts";
import { reportedSteps, runInPage, sandbox, until } from "./harness";

describe("the keyring's prompt and the window", () => {
  let bus: Bus;
  let keyring: ChildProcess | null = null;
  const box = sandbox();
  beforeAll(async () => {
    bus = await startBus();
    const run = join(box.dir, "run");
    mkdirSync(run, { recursive: true, mode: 0o700 });
    keyring = spawn("gnome-keyring-daemon", ["--foreground", "--components=secrets", "--control-directory", join(run, "keyring")], {
      env: { ...process.env, ...box.env, HOME: box.dir, XDG_RUNTIME_DIR: run, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: "ignore",
    });
  });
  afterAll(() => {
    for (const pid of prompters(bus.address)) process.kill(pid, "SIGTERM");
    keyring?.kill("SIGTERM");
    bus?.stop();
  });

  it("leaves the page usable while the prompt is up, and asks the keyring afresh after it was turned away", async () => {
    const env = { HOME: box.dir, DBUS_SESSION_BUS_ADDRESS: bus.address, MORVO_SECRET_STORE_FILE: "" };
    const windowRun = runInPage(
      box,
      async (report, _host, _data, { click, type, waitFor, sleep }) => {
        const shell = (window as any).__MORVO_INTERNALS__;
        const email = await waitFor(() => document.querySelector<HTMLInputElement>("input"), "the e-mail field");
        await click(email);
        let settled = "pending";
        const stored = shell.invoke("secret_set", { name: "device-id", value: "AAECAwQFBgc=" }).then(
          () => (settled = "stored"),
          (error: unknown) => (settled = `failed: ${error}`),
        );
        let frames = 0;
        const counting = () => {
          frames++;
          if (settled === "pending") requestAnimationFrame(counting);
        };
        requestAnimationFrame(counting);
        // Real key presses while the keyring asks: each one must reach the field before the next is sent.
        let typed = 0;
        while (settled === "pending" && typed < 400) {
          await type(email, "a");
          typed++;
          await sleep(50);
        }
        await stored;
        await report({ step: "asked", settled, typedWhileAsking: typed, framesWhileAsking: frames });
        const started = Date.now();
        const again = await shell.invoke("secret_get", { name: "device-id" }).then(
          (value: unknown) => `answered ${value}`,
          (error: unknown) => `failed: ${error}`,
        );
        await report({ step: "again", again, ms: Date.now() - started });
      },
      { args: ["--test-input"], env, timeoutMs: 120_000 },
    );
    // The real prompt appears and stays a while; then it goes away unanswered (its process ends).
    const prompter = await until("the keyring's prompt", () => prompters(bus.address)[0]);
    await new Promise((done) => setTimeout(done, 4000));
    process.kill(prompter, "SIGTERM");
    const run = await windowRun;
    const [asked, again] = reportedSteps(run);
    expect(asked.step).toBe("asked");
    expect(asked.settled).toMatch(/^failed: /);
    expect(asked.typedWhileAsking).toBeGreaterThan(10);
    // Frames keep coming while it asks; how many depends on the machine's load (the compositor paces them), so
    // only their going on is asserted — a blocked main loop would also have stopped the key presses above.
    expect(asked.framesWhileAsking).toBeGreaterThan(1);
    // A later read asks the keyring again rather than repeating the turned-away prompt's failure: with no
    // keyring made yet it holds no item, and reading raises no prompt.
    expect(again).toEqual({ step: "again", again: "answered null", ms: expect.any(Number) });
    expect(prompters(bus.address)).toEqual([]);
  });
});
