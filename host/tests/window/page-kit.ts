// The page-side helpers of window journeys: waiting, clicking and typing through the host's real input
// events. runInPage hands the result to every journey as its fourth argument. Only this function's source
// text reaches the page, so it must not use anything from its module's scope.
export function pageKit(host: (message: unknown) => Promise<any>) {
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
  const button = (name: string) =>
    waitFor(() => {
      const found = [...document.querySelectorAll<HTMLButtonElement>("button")].find(
        (b) => (b.getAttribute("aria-label") ?? b.textContent?.trim()) === name && !b.disabled,
      );
      return found ?? null;
    }, `an enabled button "${name}"`);
  return { sleep, waitFor, check, click, type, press, button };
}

export type PageKit = ReturnType<typeof pageKit>;
