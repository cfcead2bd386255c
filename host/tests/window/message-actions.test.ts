// The message actions in the real window with real clicks, against the cloud and chat server stand-ins:
// Copy puts the reply's exact text on the system clipboard, Share puts the shared page's link there (read
// back through the host) and the stand-in serves that page, feedback with the conversation reaches the
// stand-in, and read-aloud plays through the web view's own voices into a private PulseAudio sink, where
// it is recorded: sound while reading, silence while paused, sound again after resuming.
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import { loudestBetween, startPrivatePulse, type PrivatePulse } from "./private-pulse";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

const FIRST_REPLY =
  'The weather today is "mild", with light winds.\n' +
  "Clouds will gather slowly over the hills during the afternoon, and a little rain may fall in the evening " +
  "before the sky clears again at night. Tomorrow brings sunshine, warmer air and a gentle breeze from the south.";
const SECOND_REPLY = "A second answer about the plans for the weekend, with a walk by the river and lunch in the old town.";
const THIRD_REPLY = "This third reply is read aloud on its own, as soon as it has finished.";

/** The page's side: user steps through the host's real input events, each reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, click, type, field, signIn, waitForAsync } = kit;
  const waitFor = <T,>(find: () => T | null | undefined | false, what: string, ms = 60_000) => kit.waitFor(find, what, ms);
  const ask = async (message: unknown) => {
    const value = await host(message);
    if (value && value.error) throw new Error(`host request failed: ${value.error}`);
    return value;
  };
  const named = (root: ParentNode, name: string) =>
    [...root.querySelectorAll<HTMLElement>("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent?.trim()) === name) ?? null;
  const button = (name: string, root: () => ParentNode = () => document) => waitFor(() => named(root(), name), `the button "${name}"`);
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const idle = () => !document.querySelector("button[aria-label=Stop]");
  const shown = (text: string) => [...document.querySelectorAll("[data-sonner-toast]")].some((t) => t.textContent?.includes(text));
  const send = async (text: string, count: number) => {
    await click(await composer());
    await waitFor(() => document.activeElement === document.querySelector("[data-slot=composer] textarea"), "the composer to take the focus");
    await type(await composer(), text);
    await ask({ keys: { key: "Enter", modifiers: [] } });
    await waitFor(() => replies().length === count && idle() && replies()[count - 1].querySelector("[data-slot=message-actions]"), `reply ${count}`);
  };
  const readButton = (reply: HTMLElement) =>
    named(reply, "Read this response aloud") ?? named(reply, "Pause reading") ?? named(reply, "Resume reading");
  const readState = (reply: HTMLElement) => readButton(reply)?.getAttribute("aria-label");

  // Sign in by e-mail code against the cloud stand-in.
  await signIn(data.email, data.cloud);

  await send("How is the weather?", 1);
  const first = () => replies()[0];
  await click(await button("Copy message", first));
  await waitFor(() => named(first(), "Copy message")?.querySelector("svg.lucide-check"), "the copied mark");
  await report({ step: "copy", clipboard: (await ask({ clipboard: true })).text });

  await click(await button("Share as a web page", first));
  await waitFor(() => shown("Link copied"), "the Link copied toast");
  await report({ step: "share", clipboard: (await ask({ clipboard: true })).text, described: shown("Anyone with it can read this answer") });

  await click(await button("Mark this response as bad", first));
  const dialog = () => document.querySelector("[role=dialog]") ?? document;
  // The form zooms in as it opens; a click aimed before that ends can miss its small checkbox.
  await waitFor(() => {
    const form = document.querySelector("[role=dialog]");
    return form && form.getAnimations({ subtree: true }).length === 0;
  }, "the form to open");
  await click(await field("Include this conversation"));
  await waitFor(() => document.querySelector("[role=dialog] [role=checkbox]")?.getAttribute("aria-checked") === "true", "the ticked box");
  await click(await button("Submit", dialog));
  await waitFor(() => shown("Thanks for the feedback"), "the thanks toast");
  await waitFor(() => !document.querySelector("[role=dialog]"), "the form to close", 10_000);
  await report({ step: "feedback", pressed: named(first(), "Mark this response as bad")?.getAttribute("aria-pressed") });

  // Reading aloud: sound while it reads, silence while paused, sound again after resuming.
  await click(readButton(first())!);
  await waitFor(() => readState(first()) === "Pause reading", "reading to start");
  const playing = Date.now();
  await sleep(2500);
  await click(readButton(first())!);
  await waitFor(() => readState(first()) === "Resume reading", "reading to pause");
  const paused = Date.now();
  await sleep(2500);
  const pauseEnded = Date.now();
  await click(readButton(first())!);
  await waitFor(() => readState(first()) === "Pause reading", "reading to resume");
  const resumed = Date.now();
  await sleep(1500);
  const resumeChecked = Date.now();
  await waitFor(() => readState(first()) === "Read this response aloud", "the reading to end", 90_000);
  await report({ step: "read-aloud", playing, paused, pauseEnded, resumed, resumeChecked, ended: Date.now() });

  // Starting another message's reading stops the first.
  await send("And the weekend?", 2);
  await click(readButton(first())!);
  await waitFor(() => readState(first()) === "Pause reading", "the first reply to read");
  await click(readButton(replies()[1])!);
  await waitFor(() => readState(replies()[1]) === "Pause reading", "the second reply to read");
  await report({ step: "another", first: readState(first()), second: readState(replies()[1]) });
  await click(readButton(replies()[1])!);

  // Automatic reading speaks a reply once it has finished: turned on where a user does, in Settings.
  const sidebarButton = (text: string) =>
    waitFor(() => [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar] button, [data-slot=sidebar] a")].find((b) => b.textContent?.trim() === text), `the sidebar's "${text}"`);
  await click(await sidebarButton("Settings"));
  const autoRead = () => waitFor(() => document.querySelector<HTMLElement>("button#read-aloud[role=switch]"), "the Read replies aloud switch");
  (await autoRead()).scrollIntoView({ block: "center" });
  // The screen slides in as it opens: a click aimed before it stands still can miss the small switch.
  let last = "";
  await waitForAsync(async () => {
    await sleep(100);
    const now = JSON.stringify(document.querySelector("button#read-aloud")?.getBoundingClientRect());
    const still = now === last;
    last = now;
    return still;
  }, "the switch to stand still");
  await click(await autoRead());
  await waitFor(() => document.querySelector("button#read-aloud[role=switch]")?.getAttribute("aria-checked") === "true", "the switch to turn on");
  await click(await sidebarButton("Weather"));
  await send("Anything else?", 3);
  await waitFor(() => readState(replies()[2]) === "Pause reading", "the finished reply to be read");
  const autoStarted = Date.now();
  await sleep(1500);
  await report({ step: "auto", autoStarted, autoChecked: Date.now() });
}

describe("message actions in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let pulse: PrivatePulse | null = null;
  let env: Record<string, string>;
  let llamaPort: number;
  const email = "actions-window@example.com";

  beforeAll(async () => {
    box = sandbox();
    const chat = await scriptedChat(box, [
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "Weather"}' },
      { match: { system: "long-term memory" }, times: "always", text: "{}" },
      { match: { user: "How is the weather?" }, text: FIRST_REPLY },
      { match: { user: "And the weekend?" }, text: SECOND_REPLY },
      { match: { user: "Anything else?" }, text: THIRD_REPLY },
    ]);
    llamaPort = chat.llamaPort;
    pulse = await startPrivatePulse(box.dir);
    env = { ...chat.env, ...pulse.env };
  });

  afterAll(async () => {
    await pulse?.stop();
  });

  it("copies, shares, sends feedback and reads replies aloud", async () => {
    const base = cloud.url;
    const recording = pulse!.record();
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env,
      timeoutMs: 300_000,
      data: { email, cloud: base, llamaPort },
    });
    recording.stop();
    const [copy, share, feedback, read, another, auto] = reportedSteps(run);

    expect(copy).toEqual({ step: "copy", clipboard: FIRST_REPLY });

    expect(share.described).toBe(true);
    expect(share.clipboard).toMatch(new RegExp(`^${base}/s/[^/]+$`));
    const page = await fetch(share.clipboard);
    expect(page.status).toBe(200);
    const html = await page.text();
    expect(html).toContain("How is the weather?");
    expect(html).toContain("light winds");

    expect(feedback).toEqual({ step: "feedback", pressed: "true" });
    const state = await (await fetch(`${base}/test/state?email=${encodeURIComponent(email)}`)).json();
    const sent = (Object.values(state.accounts)[0] as { feedback: { rating: string; conversation?: string }[] }).feedback;
    expect(sent).toHaveLength(1);
    expect(sent[0].rating).toBe("bad");
    expect(JSON.parse(sent[0].conversation!)).toEqual([
      { role: "user", text: expect.stringContaining("How is the weather?") },
      { role: "assistant", text: FIRST_REPLY },
    ]);

    // The recorder's slices carry their arrival time; allow for the sound's way through the server.
    const heard = recording.slices();
    const SETTLE = 400;
    expect(loudestBetween(heard, read.playing + SETTLE, read.paused), "sound while reading").toBeGreaterThan(500);
    expect(loudestBetween(heard, read.paused + SETTLE, read.pauseEnded), "silence while paused").toBeLessThan(50);
    expect(loudestBetween(heard, read.resumed + SETTLE, read.resumeChecked), "sound after resuming").toBeGreaterThan(500);

    expect(another).toEqual({ step: "another", first: "Read this response aloud", second: "Pause reading" });
    expect(loudestBetween(heard, auto.autoStarted, auto.autoChecked + SETTLE), "the finished reply read aloud").toBeGreaterThan(500);
  }, 360_000);
});
