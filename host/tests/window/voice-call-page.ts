// The page's side of the voice-call journeys and the voice-turn benchmark, steered by `data.steps`. It
// watches the call screen's state and caption with the time of every change, asks the test's "mouth" to
// say the user's sentence into the virtual microphone once the call listens, and clicks like a user.
// Only this function's source text reaches the page, so everything it uses is inside it.
import type { PageKit } from "./page-kit";

export interface SeenState {
  at: number;
  state: string | null;
  caption: string;
}

export interface CallTurn {
  /** When the sentence's last sound went into the microphone (the mouth's answer). */
  said: number;
  /** When the screen first showed each state after that. */
  userSpeakingAt: number | null;
  /** When the caption last changed before the transcript: the last partial result shown. */
  lastPartialAt: number | null;
  thinkingAt: number;
  speakingAt: number;
  listeningAgainAt: number;
  /** The caption while the user spoke, and when the assistant began to speak. */
  userCaption: string;
  captionAtSpeaking: string;
  /** When the caption first showed the reply's second sentence. */
  secondShownAt: number;
}

export async function voiceCallPage(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, waitFor, click, button, signIn, screenshots } = kit;
  const call = () => document.querySelector<HTMLElement>("[data-slot=voice-call]");
  const state = () => call()?.dataset.voiceState ?? null;
  const caption = () => document.querySelector("[data-slot=voice-call-caption]")?.textContent ?? "";
  const seen: SeenState[] = [];
  const note = () => {
    const now = { at: Date.now(), state: state(), caption: caption() };
    const last = seen[seen.length - 1];
    if (!last || last.state !== now.state || last.caption !== now.caption) seen.push(now);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-voice-state"] });
  const since = (from: number, wanted: (s: SeenState) => boolean) => seen.slice(from).find(wanted) ?? null;
  const failed = () => (state() === "error" ? document.querySelector("[data-slot=voice-call-error]")?.textContent : null);
  const reach = (from: number, wanted: (s: SeenState) => boolean, what: string, ms = 90_000) =>
    waitFor(() => {
      const error = failed();
      if (error) throw new Error(`the call failed while waiting for ${what}: ${error}`);
      return since(from, wanted);
    }, what, ms);
  const messages = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message]")];
  const recentTitles = () =>
    [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar-group]")]
      .filter((group) => group.querySelector("[data-slot=sidebar-group-label]")?.textContent === "Recents")
      .flatMap((group) => [...group.querySelectorAll<HTMLElement>("[data-slot=sidebar-menu-button]")].map((item) => item.innerText.trim()))
      .filter((title) => title !== "View all");
  const startCall = async () => {
    await click(await button("Start voice conversation"));
    await waitFor(() => call(), "the call screen");
  };

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1`, memoryEnabled: false }));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "call") {
      await startCall();
      const turns: CallTurn[] = [];
      for (let i = 0; i < (data.turns ?? 1); i++) {
        // The first listening waits for the chat server to start.
        await reach(0, () => state() === "listening", "the call to listen", 120_000);
        // After a reply the screen listens at once, but the host's microphone opens only after the call's
        // echo pause and nothing on screen tells when; the user waits a moment, as a person would.
        if (i > 0) await sleep(1500);
        const from = seen.length;
        const { lastLoud: said } = await (await fetch(`${data.mouth}/say`, { method: "POST" })).json();
        const thinking = await reach(from, (s) => s.state === "thinking", "the transcript");
        const userSpeaking = since(from, (s) => s.state === "user-speaking" && s.caption.trim() !== "");
        const speaking = await reach(from, (s) => s.state === "assistant-speaking", "the reply to be spoken");
        const second = await reach(from, (s) => s.caption.includes(data.second), "the second sentence");
        const again = await reach(seen.indexOf(speaking), (s) => s.state === "listening", "the call to listen again");
        turns.push({
          said,
          userSpeakingAt: userSpeaking?.at ?? null,
          lastPartialAt: seen.slice(from, seen.indexOf(thinking)).filter((s) => s.state === "user-speaking" && s.caption.trim() !== "").pop()?.at ?? null,
          thinkingAt: thinking.at,
          speakingAt: speaking.at,
          listeningAgainAt: again.at,
          userCaption: seen.slice(from, seen.indexOf(thinking)).map((s) => s.caption).filter(Boolean).pop() ?? "",
          captionAtSpeaking: speaking.caption,
          secondShownAt: second.at,
        });
      }
      // With the speaker looped into the microphone, the call keeps listening a while: its own voice must
      // not come back as the user's.
      const quietFrom = seen.length;
      if (data.listenAfterMs) await sleep(data.listenAfterMs);
      await report({
        step,
        turns,
        states: seen.map((s) => s.state).filter((s, i, all) => s !== all[i - 1]),
        afterwards: seen.slice(quietFrom).map((s) => s.state),
        state: state(),
      });
    } else if (step === "screenshots") {
      await report({ step, sizes: await screenshots(data.screenshots, data.screenshotPrefix) });
    } else if (step === "end") {
      await click(await button("End"));
      await waitFor(() => !call() && messages().length >= 2, "the stored call in the chat");
      const bar = await waitFor(() => document.querySelector<HTMLElement>("[data-slot=voice-call-ended-bar]"), "the call-ended bar");
      await waitFor(() => recentTitles().length > 0, "the chat in Recents");
      await report({
        step,
        roles: messages().map((m) => m.dataset.role),
        texts: messages().map((m) => (m.querySelector<HTMLElement>(".prose-vuri") ?? m).innerText.trim()),
        bar: bar.innerText.replace(/\s+/g, " ").trim(),
        titles: recentTitles(),
      });
      if (data.endedScreenshots) await report({ step: "ended-screenshots", sizes: await screenshots(data.screenshots, `${data.screenshotPrefix}-ended`) });
    } else if (step === "failure") {
      await startCall();
      const error = await waitFor(() => failed(), "the call to fail", 120_000);
      const status = document.querySelector("[data-slot=voice-call-status]")?.textContent;
      await click(await button("Close"));
      await waitFor(() => !call(), "the call screen to close");
      await sleep(500);
      await report({ step, error, status, titles: recentTitles(), messages: messages().length, bar: !!document.querySelector("[data-slot=voice-call-ended-bar]") });
    }
  }
}
