// The page-side helpers of window journeys: waiting, clicking and typing through the host's real input
// events. runInPage hands the result to every journey as its fourth argument. Only this function's source
// text reaches the page, so it must not use anything from its module's scope.
import { busyStretches } from "./busy-stretch";

export function pageKit(host: (message: unknown) => Promise<any>, probe: typeof busyStretches) {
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
  const press = (key: string, modifiers: string[] = []) => check(host({ keys: { key, modifiers } }));
  const byText = (selector: string, text: string, within: ParentNode = document) =>
    [...within.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent?.trim() === text) ?? null;
  const button = (name: string, within: ParentNode = document, ms?: number) =>
    waitFor(
      () =>
        [...within.querySelectorAll<HTMLButtonElement>("button")].find(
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

  /**
   * Signs in with the e-mail code the cloud stand-in at `cloud` hands out on its test endpoint. A new
   * account has no name yet, so the home view asks for one first: the question is put off.
   */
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
    await click(await button("Not now"));
    await waitFor(() => !document.querySelector("[role=dialog]"), "the name question to close");
  };

  /**
   * Selects `passage` as a user's mouse would leave it and waits for the selection's Reply button. The button
   * closes when the thread scrolls (a reply settling, the feedback prompt arriving) and a script's selection
   * can be taken by the composer's returning focus, so the passage is selected again while no button shows.
   */
  const selectForReply = (passage: Element) => {
    let last = 0;
    return waitFor(() => {
      const shown = document.querySelector<HTMLButtonElement>("[data-slot=selection-reply-button]");
      if (shown) return shown;
      if (Date.now() - last > 250) {
        last = Date.now();
        window.getSelection()!.selectAllChildren(passage);
        passage.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      }
      return null;
    }, "the Reply button");
  };

  /**
   * Opens the Reply popover on `passage` and types `text` into it; answers its text area. The thread scrolling
   * at any point before the text is in (a late layout, the rating strip arriving under the last reply) closes
   * everything, so the whole move is made again until the popover holds the text.
   */
  const replyToPassage = async (passage: Element, text: string) => {
    const deadline = Date.now() + 30_000;
    for (;;) {
      await click(await selectForReply(passage));
      const field = () => document.querySelector<HTMLTextAreaElement>("textarea[aria-label='Reply to this selection']");
      try {
        const into = await waitFor(field, "the reply field", 3_000);
        await check(host({ text }));
        return await waitFor(() => (field() === into && into.value === text ? into : null), `"${text}" in the reply field`, 3_000);
      } catch (error) {
        if (Date.now() > deadline) throw error;
      }
    }
  };

  /** Window snapshots in both themes, `${prefix}-light.png` and `${prefix}-dark.png` in `dir`; the theme is put back. */
  const screenshots = async (dir: string, prefix: string) => {
    const root = document.documentElement;
    const before = { className: root.className, colorScheme: root.style.colorScheme };
    const sizes: Record<string, unknown> = {};
    for (const theme of ["light", "dark"]) {
      root.classList.remove("light", "dark");
      root.classList.add(theme);
      root.style.colorScheme = theme;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      await sleep(300);
      const answer = await host({ snapshot: `${dir}/${prefix}-${theme}.png` });
      if (answer && answer.error) throw new Error(`snapshot failed: ${answer.error}`);
      sizes[theme] = answer;
    }
    root.className = before.className;
    root.style.colorScheme = before.colorScheme;
    return sizes;
  };
  /**
   * The text the host's store holds under a key of the page's ("vuri:threads" put together from its rows), or
   * null; read through the store's own command, so it is what landed, not what the page holds in memory.
   */
  const storedText = async (key: string): Promise<string | null> => {
    const { values } = await (window as any).__MORVO_INTERNALS__.invoke("plugin:store|load");
    if (key !== "vuri:threads" || values["vuri:threadOrder"] === undefined) return values[key] ?? null;
    const order: string[] = JSON.parse(values["vuri:threadOrder"]);
    return "[" + order.map((name) => values["vuri:thread:" + name]).join(",") + "]";
  };
  /** Like waitFor, for a look that answers later (what the host's store holds). */
  const waitForAsync = async <T>(find: () => Promise<T | null | undefined | false>, what: string, ms = 30_000): Promise<T> => {
    const deadline = Date.now() + ms;
    for (;;) {
      const found = await find();
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  };
  const stored = async (key: string): Promise<any> => {
    const text = await storedText(key);
    return text === null ? null : JSON.parse(text);
  };
  return { sleep, waitFor, check, click, type, press, byText, button, field, signIn, selectForReply, replyToPassage, screenshots, storedText, stored, waitForAsync, busyStretches: probe };
}

export type PageKit = ReturnType<typeof pageKit>;

/** The expression a page script builds its kit with, from the `host` function in its scope. */
export const pageKitExpression = () => `(${pageKit.toString()})(host, ${busyStretches.toString()})`;
