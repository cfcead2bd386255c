// Sign-in in the real window, typed and clicked as a user would, against the cloud stand-in on the loopback
// port the embedded page was built for (scripts/build picks it): the e-mail code opens the gate, the session
// outlives a restart, signing out brings the sign-in view back, and without the cloud the view reads offline.
import { join } from "node:path";
import { builtCloudPort, startCloud, type StandIn } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";

const OFFLINE = "You appear to be offline. Check your connection and try again.";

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
  const signInView = () => waitFor(() => document.querySelector("[data-slot=sign-in-view]") && byText("h1", "Your private AI,right on your computer"), "the sign-in view");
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
      await report({ step, menu: menu.textContent, inSidebar: !!menu.closest("[data-slot=sidebar-footer]"), signInView: !!document.querySelector("[data-slot=sign-in-view]") });
    } else if (step === "sign-out") {
      click(await waitFor(accountMenu, "the account menu"));
      click(await waitFor(() => byText("[role=menuitem]", "Sign out"), "the Sign out item"));
      await signInView();
      const { values } = await (window as any).__MORVO_INTERNALS__.invoke("plugin:store|load");
      await report({ step, menu: !!accountMenu(), stored: values["vuri:auth"] ?? null });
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
    const first = reportedSteps(await run(["sign-in", "signed-in"]));
    expect(first).toEqual([
      { step: "sign-in", sentTo: email },
      { step: "signed-in", menu: email, inSidebar: true, signInView: false },
    ]);
    expect(cloud!.output()).toContain(email);

    // The stored session is renewed with the stand-in at start, then the gate opens by itself.
    const second = reportedSteps(await run(["signed-in", "sign-out"]));
    expect(second).toEqual([
      { step: "signed-in", menu: email, inSidebar: true, signInView: false },
      { step: "sign-out", menu: false, stored: null },
    ]);
  });

  it("reads offline when the cloud can't be reached, with the line in view in the smallest window", async () => {
    await cloud!.stop();
    cloud = null;
    const [report] = reportedSteps(await run(["offline"]));
    expect(report).toEqual({ step: "offline", alert: OFFLINE, codeForm: false, online: true, inView: true });
  });
});
