// Sign-in in the real window, typed and clicked as a user would, against the cloud stand-in on the loopback
// port the embedded page was built for (scripts/build picks it): the e-mail code opens the gate, the session
// outlives a restart, signing out brings the sign-in view back, and without the cloud the view reads offline.
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { repo, runInPage, sandbox, type Launch, type Sandbox } from "./harness";

const OFFLINE = "You appear to be offline. Check your connection and try again.";

/** The stand-in's port the page was built for: the same rule as scripts/cloud-env. */
function builtCloudPort(): number {
  const configured = process.env.VITE_MORVO_CLOUD_URL;
  if (!configured) return Number(process.env.MORVO_CLOUD_PORT || 18390);
  const url = new URL(configured);
  if (url.protocol !== "http:" || url.hostname !== "127.0.0.1" || url.port === "") {
    throw new Error(`the page was built for ${configured}, not for a cloud stand-in on loopback`);
  }
  return Number(url.port);
}

interface StandIn {
  output(): string;
  stop(): Promise<void>;
}

function startCloud(port: number): Promise<StandIn> {
  const child: ChildProcess = spawn(process.execPath, [join(repo, "stand-ins", "cloud", "server.mjs"), "--port", String(port)], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, STANDIN_ALLOWED_ORIGINS: "morvo://localhost" },
  });
  let output = "";
  const stop = () =>
    new Promise<void>((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once("exit", () => resolve());
      child.kill("SIGTERM");
    });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`the cloud stand-in did not start on port ${port}:\n${output}`));
    }, 10_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      if (output.includes(`listening on http://127.0.0.1:${port}`)) {
        clearTimeout(timer);
        resolve({ output: () => output, stop });
      }
    };
    child.stdout!.on("data", onData);
    child.stderr!.on("data", onData);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the cloud stand-in exited with ${code} (is port ${port} taken?):\n${output}`));
    });
  });
}

/**
 * The page's side of every launch: waits for what the user would wait for, types into the fields one
 * character at a time and clicks like a pointer does, and reports each step as {step, ...}. `data.steps`
 * says what to do: "sign-in" (e-mail code), "signed-in" (the gate is open), "sign-out", "offline".
 */
async function userScript(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any): Promise<void> {
  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const waitFor = async <T>(find: () => T | null | undefined | false, what: string): Promise<T> => {
    const deadline = Date.now() + 20_000;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; the page shows: ${document.body.innerText}`);
      await sleep(50);
    }
  };
  const byText = (selector: string, text: string) =>
    [...document.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent?.trim() === text) ?? null;
  const enabledButton = (text: string) => waitFor(() => {
    const button = byText("button", text) as HTMLButtonElement | null;
    return button && !button.disabled ? button : null;
  }, `an enabled button "${text}"`);
  const field = (label: string) =>
    waitFor(() => {
      const found = byText("label", label) as HTMLLabelElement | null;
      const input = found ? (document.getElementById(found.htmlFor) as HTMLInputElement | null) : null;
      return input && !input.disabled ? input : null;
    }, `the field "${label}"`);
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  const type = (input: HTMLInputElement, text: string) => {
    input.focus();
    for (const character of text) {
      setValue.call(input, input.value + character);
      input.dispatchEvent(new InputEvent("input", { bubbles: true, data: character, inputType: "insertText" }));
    }
  };
  const click = (element: HTMLElement) => {
    const pointer = { bubbles: true, cancelable: true, button: 0, pointerId: 1, pointerType: "mouse", isPrimary: true };
    element.dispatchEvent(new PointerEvent("pointerdown", pointer));
    element.dispatchEvent(new MouseEvent("mousedown", pointer));
    element.dispatchEvent(new PointerEvent("pointerup", pointer));
    element.dispatchEvent(new MouseEvent("mouseup", pointer));
    element.click();
  };
  const signInView = () => waitFor(() => document.querySelector("[data-slot=sign-in-view]") && byText("h1", "Your private AI,right on your Mac"), "the sign-in view");
  const accountMenu = () => document.querySelector<HTMLElement>("[data-slot=account-menu]");

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      await signInView();
      type(await field("Email"), data.typedEmail);
      click(await enabledButton("Continue with email"));
      await waitFor(() => byText("h1", "Check your email"), "the code form");
      const sentTo = document.querySelector("[data-slot=sign-in-view] strong")?.textContent;
      const answer = await fetch(`${data.cloud}/test/email-code?email=${encodeURIComponent(data.email)}`);
      const { code } = await answer.json();
      type(await field("Verification code"), code);
      click(await enabledButton("Verify code"));
      await report({ step, sentTo });
    } else if (step === "signed-in") {
      const menu = await waitFor(() => accountMenu()?.textContent === data.email && accountMenu(), "the account menu with the address");
      await report({ step, menu: menu.textContent, inMain: !!menu.closest("main"), signInView: !!document.querySelector("[data-slot=sign-in-view]") });
    } else if (step === "sign-out") {
      click(await waitFor(accountMenu, "the account menu"));
      click(await waitFor(() => byText("[role=menuitem]", "Sign out"), "the Sign out item"));
      await signInView();
      await report({ step, menu: !!accountMenu(), stored: localStorage.getItem("vuri:auth") });
    } else if (step === "offline") {
      await signInView();
      // The window at its smallest, where the failure line would sit below the fold.
      await host({ resize: [800, 520] });
      await waitFor(() => window.innerHeight <= 520, "the smallest window");
      type(await field("Email"), data.typedEmail);
      click(await enabledButton("Continue with email"));
      const alert = await waitFor(() => document.querySelector<HTMLElement>("[data-slot=sign-in-view] [role=alert]"), "the failure line");
      await sleep(300);
      const box = alert.getBoundingClientRect();
      const inView = box.top >= 0 && box.bottom <= window.innerHeight;
      await report({ step, alert: alert.textContent, codeForm: !!byText("h1", "Check your email"), online: navigator.onLine, inView });
    }
  }
}

function steps(run: Launch): any[] {
  expect(run.code, `exit status; stderr:\n${run.stderr}`).toBe(0);
  const failed = (run.reports as any[]).find((report) => report.scriptError);
  expect(failed?.scriptError, "the page script failed").toBeUndefined();
  return run.reports as any[];
}

describe("sign-in in the real window", () => {
  const port = builtCloudPort();
  const cloudUrl = `http://127.0.0.1:${port}`;
  const email = "window@example.com";
  let box: Sandbox;
  let env: Record<string, string>;
  let cloud: StandIn | null = null;

  beforeAll(async () => {
    box = sandbox();
    // Nothing here should reach the session's keyring.
    env = { MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
    cloud = await startCloud(port);
  });
  afterAll(async () => {
    await cloud?.stop();
  });

  const run = (stepsToTake: string[]) =>
    runInPage(box, userScript, { env, data: { steps: stepsToTake, cloud: cloudUrl, email, typedEmail: "Window@Example.com" } });

  it("opens the gate after the e-mail code, keeps the session across a restart, and signs out", async () => {
    const first = steps(await run(["sign-in", "signed-in"]));
    expect(first).toEqual([
      { step: "sign-in", sentTo: email },
      { step: "signed-in", menu: email, inMain: true, signInView: false },
    ]);
    expect(cloud!.output()).toContain(email);

    // The stored session is renewed with the stand-in at start, then the gate opens by itself.
    const second = steps(await run(["signed-in", "sign-out"]));
    expect(second).toEqual([
      { step: "signed-in", menu: email, inMain: true, signInView: false },
      { step: "sign-out", menu: false, stored: null },
    ]);
  });

  it("reads offline when the cloud can't be reached, with the line in view in the smallest window", async () => {
    await cloud!.stop();
    cloud = null;
    const [report] = steps(await run(["offline"]));
    expect(report).toEqual({ step: "offline", alert: OFFLINE, codeForm: false, online: true, inView: true });
  });
});
