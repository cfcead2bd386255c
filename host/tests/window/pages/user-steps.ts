// What a user does in the real window, for page scripts: find things on screen, click, type and press keys
// through the host's real input events (the window runs with --test-input), and sign in with an e-mail
// code from the cloud stand-in. Bundled with bundleForPage and evaluated in the page.

type Host = (message: unknown) => Promise<any>;

export function userSteps(host: Host) {
  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const waitFor = async <T>(find: () => T | null | undefined | false, what: string, ms = 30_000): Promise<T> => {
    const deadline = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; the page shows: ${document.body.innerText}`);
      await sleep(50);
    }
  };
  const check = async (answer: Promise<any>) => {
    const value = await answer;
    if (value && value.error) throw new Error(`host input failed: ${value.error}`);
  };
  const click = async (element: Element) => {
    element.scrollIntoView({ block: "nearest" });
    const box = element.getBoundingClientRect();
    await check(host({ click: [box.left + box.width / 2, box.top + box.height / 2] }));
  };
  // Key and pointer events reach the page through separate queues, so each typed text is waited for
  // before the next click.
  const type = async (into: HTMLInputElement | HTMLTextAreaElement, text: string) => {
    const before = into.value;
    await check(host({ text }));
    await waitFor(() => into.value === before + text, `"${text}" in the field`);
  };
  const byText = (selector: string, text: string) =>
    [...document.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent?.trim() === text) ?? null;
  const button = (name: string, ms?: number) =>
    waitFor(
      () =>
        [...document.querySelectorAll<HTMLButtonElement>("button")].find(
          (b) => (b.getAttribute("aria-label") ?? b.textContent?.trim()) === name && !b.disabled,
        ) ?? null,
      `an enabled button "${name}"`,
      ms,
    );
  const field = (label: string) =>
    waitFor(() => {
      const found = byText("label", label) as HTMLLabelElement | null;
      const input = found ? (document.getElementById(found.htmlFor) as HTMLInputElement | null) : null;
      return input && !input.disabled ? input : null;
    }, `the field "${label}"`);

  /** Signs in with the e-mail code the cloud stand-in at `cloud` hands out, and waits for the app shell. */
  const signIn = async (email: string, cloud: string) => {
    const emailField = await field("Email");
    await click(emailField);
    await type(emailField, email);
    await click(await button("Continue with email"));
    await waitFor(() => byText("h1", "Check your email"), "the code form");
    const { code } = await (await fetch(`${cloud}/test/email-code?email=${encodeURIComponent(email)}`)).json();
    const codeField = await field("Verification code");
    await click(codeField);
    await type(codeField, code);
    await click(await button("Verify code"));
    await waitFor(() => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]"), "the app shell");
  };

  return { sleep, waitFor, click, type, byText, button, field, signIn };
}
