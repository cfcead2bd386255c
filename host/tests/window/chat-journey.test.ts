// A whole chat in the real window with real pointer and key events (delivered by the host as GDK events,
// so the page sees trusted input): sign in against the cloud stand-in, type on the start screen and press
// Enter, watch the reply grow, see the chat's title in Recents, queue a message with Ctrl+Enter while the
// reply streams, stop a reply, collapse the sidebar with Ctrl+B; then restart and find the chats again,
// and sign out from the sidebar. The local chat server is the stand-in, found through a development root,
// and the window is told a fixed memory size so every machine takes the same local model route.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");

const STORY = Array.from({ length: 40 }, (_, i) => `word${i + 1}`).join(" ") + ".";

/** The page's side: user steps driven through the host's real input events, each reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, waitFor, click, type, press, button, byText, signIn, screenshots } = kit;
  const messages = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message]")];
  const shown = (m: HTMLElement) => (m.querySelector<HTMLElement>(".prose-vuri") ?? m).innerText.trim();
  const lastReply = () => {
    const last = messages().filter((m) => m.dataset.role === "assistant").at(-1);
    return last ? shown(last) : "";
  };
  const recents = () =>
    [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar-group]")]
      .find((group) => group.querySelector("[data-slot=sidebar-group-label]")?.textContent === "Recents")
      ?.querySelectorAll<HTMLElement>("[data-slot=sidebar-menu-button]") ?? [];
  const recentTitles = () => [...recents()].map((item) => item.innerText.trim()).filter((title) => title !== "View all");
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const sidebarState = () => document.querySelector("[data-slot=sidebar]")?.getAttribute("data-state");

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "first-message") {
      await click(await composer());
      await type(await composer(), "Tell me a long story");
      await press("Enter");
      // The reply grows on screen: several distinct beginnings of the story, each longer than the last
      // (what the reply area shows before the first word, such as a working indicator, is not counted).
      const seen: number[] = [];
      await waitFor(() => {
        const text = lastReply().replace(/\s+/g, " ");
        if (text !== "" && data.story.startsWith(text) && text.length !== seen.at(-1)) seen.push(text.length);
        return seen.length >= 3;
      }, "the reply to grow");
      // While it streams, Ctrl+Enter queues the next message instead of sending it.
      await click(await composer());
      await type(await composer(), "And then?");
      await press("Enter", ["ctrl"]);
      const queued = await waitFor(() => byText("*", "1 queued message"), "the queue panel");
      const draftAfterQueue = (await composer()).value;
      const streamingWhenQueued = streaming();
      // The queued message goes out once the reply has ended, and is answered.
      await waitFor(() => messages().length >= 4 && !streaming() && lastReply() === "The end.", "the queued message's reply", 60_000);
      const title = await waitFor(() => recentTitles().find((t) => t === "A long story"), "the chat's title in Recents");
      await report({
        step,
        grew: seen.every((length, i) => i === 0 || length > seen[i - 1]),
        queued: !!queued,
        draftAfterQueue,
        streamingWhenQueued,
        roles: messages().map((m) => m.dataset.role),
        texts: messages().map(shown),
        title,
      });
    } else if (step === "screenshots") {
      await report({ step, sizes: await screenshots(data.screenshots, "window-shell") });
    } else if (step === "stop") {
      await click(await button("New chat"));
      await waitFor(() => document.querySelector("[data-slot=home-view]"), "the start screen");
      await click(await composer());
      await type(await composer(), "One more story");
      await press("Enter");
      await waitFor(() => lastReply().split(" ").length >= 3, "the second story to start");
      // The story comes a word every 0.4 s: the shots show the reply growing under the composer's beam.
      await screenshots(data.screenshots, "window-streaming");
      await click(await button("Stop"));
      await waitFor(() => !streaming(), "the reply to stop");
      const partial = lastReply();
      await sleep(1500);
      await report({ step, partial, after: lastReply(), streaming: streaming() });
    } else if (step === "collapse") {
      await press("b", ["ctrl"]);
      await waitFor(() => sidebarState() === "collapsed", "the sidebar to collapse");
      const collapsed = sidebarState();
      await press("b", ["ctrl"]);
      await waitFor(() => sidebarState() === "expanded", "the sidebar to expand");
      await report({ step, collapsed, expanded: sidebarState() });
    } else if (step === "after-restart") {
      await waitFor(() => recentTitles().length >= 2, "the chats in Recents");
      const titles = recentTitles();
      const first = [...recents()].find((item) => item.innerText.trim() === "A long story")!;
      await click(first);
      await waitFor(() => messages().length >= 4, "the chat's messages");
      await report({ step, titles, texts: messages().map(shown) });
    } else if (step === "sign-out") {
      await click(await waitFor(() => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]"), "the account menu"));
      await click(await waitFor(() => byText("[role=menuitem]", "Sign out"), "the Sign out item"));
      await waitFor(() => document.querySelector("[data-slot=sign-in-view]"), "the sign-in view");
      await report({ step, shell: !!document.querySelector("[data-slot=sidebar]") });
    }
  }
}


describe("a chat in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let env: Record<string, string>;
  let llamaPort: number;
  const email = "journey@example.com";

  beforeAll(async () => {
    box = sandbox();
    const chat = await scriptedChat(box, [
      { match: { system: "Write a short title", any: "One more story" }, times: "always", text: '{"title": "Another story"}' },
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "A long story"}' },
      { match: { system: "long-term memory" }, times: "always", text: "{}" },
      { match: { user: "Tell me a long story" }, text: STORY, delayMs: 120 },
      { match: { user: "And then?" }, text: "The end." },
      { match: { user: "One more story" }, text: STORY, delayMs: 400 },
    ]);
    llamaPort = chat.llamaPort;
    env = chat.env;
  });
  const launch = (stepList: string[]) =>
    runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env,
      timeoutMs: 180_000,
      data: { steps: stepList, story: STORY, email, cloud: cloud.url, llamaPort, screenshots: SCREENSHOTS },
    });

  it("signs in, chats, queues, stops, collapses the sidebar, keeps the chats across a restart and signs out", async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const first = reportedSteps(await launch(["sign-in", "first-message", "screenshots", "stop", "collapse"]));
    expect(first.map((r) => r.step)).toEqual(["sign-in", "first-message", "screenshots", "stop", "collapse"]);
    for (const theme of ["light", "dark"]) {
      expect(first[2].sizes[theme].width).toBeGreaterThan(0);
      expect(existsSync(join(SCREENSHOTS, `window-shell-${theme}.png`))).toBe(true);
    }
    first.splice(2, 1);

    const chat = first[1];
    expect(chat.grew).toBe(true);
    expect(chat.queued).toBe(true);
    expect(chat.streamingWhenQueued).toBe(true);
    expect(chat.draftAfterQueue).toBe("");
    expect(chat.roles).toEqual(["user", "assistant", "user", "assistant"]);
    expect(chat.texts[0]).toContain("Tell me a long story");
    expect(chat.texts[1]).toContain(STORY);
    expect(chat.texts[2]).toContain("And then?");
    expect(chat.texts[3]).toContain("The end.");
    expect(chat.title).toBe("A long story");

    const stopped = first[2];
    expect(stopped.streaming).toBe(false);
    expect(stopped.partial.length).toBeGreaterThan(0);
    expect(STORY.startsWith(stopped.partial.replace(/\s+/g, " "))).toBe(true);
    expect(stopped.partial.length).toBeLessThan(STORY.length);
    expect(stopped.after).toBe(stopped.partial);

    expect(first[3]).toEqual({ step: "collapse", collapsed: "collapsed", expanded: "expanded" });

    const second = reportedSteps(await launch(["after-restart", "sign-out"]));
    expect(second[0].titles).toEqual(["Another story", "A long story"]);
    expect(second[0].texts[1]).toContain(STORY);
    expect(second[1]).toEqual({ step: "sign-out", shell: false });
  });
});
