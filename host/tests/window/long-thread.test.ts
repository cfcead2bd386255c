// Long chats in the real window, against the cloud and chat server stand-ins: a reply streamed into a chat of
// 1,000 stored messages shows its pieces in order and is stored whole; Copy, Edit and Retry work on
// messages that were off screen; a chat of 10,000 messages scrolls to its first message and back with real
// wheel turns, passing every message; quitting mid-reply keeps what was shown, and a kill mid-reply loses
// at most the last second of the reply and nothing else.
import { builtCloudPort, startCloud, type StandIn } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

const STORY = Array.from({ length: 240 }, (_, i) => `word${i}`).join(" ");

/** The page's side: the steps in `data.steps`, each reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, click, type, press, signIn } = kit;
  const waitFor = <T,>(find: () => T | null | undefined | false, what: string, ms = 120_000) => kit.waitFor(find, what, ms);
  const ask = async (message: unknown) => {
    const value = await host(message);
    if (value && value.error) throw new Error(`host request failed: ${value.error}`);
    return value;
  };
  const frame = () => new Promise((done) => requestAnimationFrame(() => done(null)));
  const area = () => document.querySelector<HTMLElement>("[data-slot=thread-scroll]")!;
  const rows = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message]")];
  const lastRow = () => rows().at(-1);
  const onScreen = (element: Element | null | undefined) => {
    if (!element) return false;
    const box = element.getBoundingClientRect();
    const view = area().getBoundingClientRect();
    return box.height > 0 && box.bottom > view.top && box.top < view.bottom;
  };
  const idle = () => !document.querySelector("button[aria-label=Stop]");
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const stored = () => JSON.parse(localStorage.getItem("vuri:threads") ?? "[]") as { title: string; messages: { id: string; role: string; text: string }[] }[];
  const storedThread = (title: string) => stored().find((thread) => thread.title === title);
  const recents = () =>
    [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar-group]")]
      .find((group) => group.querySelector("[data-slot=sidebar-group-label]")?.textContent === "Recents")
      ?.querySelectorAll<HTMLElement>("[data-slot=sidebar-menu-button]") ?? [];
  const open = async (title: string) => {
    const item = await waitFor(() => [...recents()].find((element) => element.innerText.trim() === title), `"${title}" in Recents`);
    const lastId = storedThread(title)!.messages.at(-1)!.id;
    const started = performance.now();
    await click(item);
    await waitFor(() => lastRow()?.dataset.messageId === lastId && onScreen(lastRow()), `the last message of "${title}"`);
    return performance.now() - started;
  };
  const send = async (text: string) => {
    await click(await composer());
    await type(await composer(), text);
    await press("Enter");
  };
  const replyText = () => lastRow()?.querySelector("[data-reply-scope]")?.textContent?.replace(/\s+/g, " ").trim() ?? "";
  /** Every text the live reply showed, one per frame, until it ends. */
  const watchReply = async () => {
    const shown: string[] = [];
    await waitFor(() => !idle(), "the reply to start");
    while (!idle()) {
      const text = replyText();
      if (text !== shown.at(-1)) shown.push(text);
      await frame();
    }
    shown.push(replyText());
    return shown;
  };

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      localStorage.setItem("vuri:retryEngineChoice", JSON.stringify("local"));
      const thread = (title: string, count: number, updatedAt: number) => ({
        id: `thr_${title.toLowerCase()}`,
        title,
        updatedAt,
        messages: Array.from({ length: count }, (_, i) => ({
          id: `m${i}`,
          role: i % 2 === 0 ? "user" : "assistant",
          text: i % 2 === 0 ? `Question ${i}` : `Answer ${i}, with a few words more to make a line.`,
          createdAt: updatedAt - count + i,
          ...(i % 2 === 1 ? { label: "on-device" } : {}),
        })),
      });
      localStorage.setItem("vuri:threads", JSON.stringify([thread("Long", 1000, 3_000_000), thread("Huge", 10_000, 2_000_000)]));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "stream-into-long") {
      await open("Long");
      await send("Tell me a story");
      const shown = await watchReply();
      const inOrder = shown.every((text, i) => i === 0 || text.startsWith(shown[i - 1]));
      const long = storedThread("Long")!;
      await report({ step, frames: shown.length, inOrder, last: shown.at(-1), storedCount: long.messages.length, storedLast: long.messages.at(-1)?.text });
    } else if (step === "off-screen-actions") {
      // Home from the scrolling area reaches the first message; its neighbours were never on screen before.
      await click(area());
      await press("Home");
      await waitFor(() => rows()[0]?.dataset.messageId === "m0" && onScreen(rows()[0]) && area().scrollTop === 0, "the first message at the top");
      const copyOf = (id: string) => document.querySelector<HTMLElement>(`[data-message-id=${id}] button[aria-label="Copy message"]`)!;
      await click(copyOf("m1"));
      await waitFor(() => copyOf("m1").querySelector("svg.lucide-check"), "the copied mark");
      const copied = (await ask({ clipboard: true })).text;
      // The latest exchange is off screen now; its Edit and Retry are reached by scrolling to them.
      const lastUser = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=user]")].at(-1)!;
      await click(await waitFor(() => lastUser().querySelector<HTMLElement>('button[aria-label="Edit this message"]'), "Edit"));
      const draft = (await composer()).value;
      await click(await composer());
      await press("Enter");
      await watchReply();
      const afterEdit = replyText();
      await press("Home");
      await waitFor(() => area().scrollTop === 0, "the top again");
      await click(await waitFor(() => lastRow()!.querySelector<HTMLElement>('button[aria-label="Retry this response"]'), "Retry"));
      await watchReply();
      const long = storedThread("Long")!;
      await report({ step, copied, draft, afterEdit, afterRetry: replyText(), storedCount: long.messages.length, storedLast: long.messages.at(-1)?.text });
    } else if (step === "wheel-huge") {
      const opened = await open("Huge");
      await waitFor(() => rows().length === 10_000, "every message drawn");
      const view = area();
      const box = view.getBoundingClientRect();
      const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
      const settled = async () => {
        let last = -1;
        for (let same = 0; same < 2; ) {
          await frame();
          same = view.scrollTop === last ? same + 1 : 0;
          last = view.scrollTop;
        }
      };
      // Which messages a turn of the wheel passes: samples down the middle of the scrolling area.
      const seen = new Set<string>();
      const look = () => {
        for (let at = box.top + 2; at < box.bottom; at += 8) {
          const id = (document.elementFromPoint(x, at)?.closest("[data-message-id]") as HTMLElement | null)?.dataset.messageId;
          if (id) seen.add(id);
        }
      };
      // One small turn tells how far a unit of the wheel moves, so each turn moves less than a screen.
      const before = view.scrollTop;
      await ask({ wheel: [x, y, -1] });
      await waitFor(() => view.scrollTop !== before, "the first wheel turn");
      await settled();
      const unit = Math.max(1, before - view.scrollTop);
      const turn = (box.height * 0.7) / unit;
      let turns = 0;
      look();
      while (!(view.scrollTop === 0 && rows()[0]?.dataset.messageId === "m0")) {
        const top = view.scrollTop;
        await ask({ wheel: [x, y, -turn] });
        await waitFor(() => view.scrollTop !== top || top === 0, "the wheel to move the thread");
        await settled();
        look();
        if (++turns > 20_000) throw new Error("the top was never reached");
      }
      const upTurns = turns;
      while (view.scrollTop + view.clientHeight < view.scrollHeight - 1) {
        await ask({ wheel: [x, y, turn] });
        await settled();
        if (++turns > 40_000) throw new Error("the end was never reached");
      }
      await report({ step, opened, unit, upTurns, seen: seen.size, lastOnScreen: onScreen(lastRow()), lastId: lastRow()?.dataset.messageId });
    } else if (step === "quit-mid-reply") {
      await open("Long");
      await send("Another story");
      await waitFor(() => replyText().split(" ").length >= 40, "forty words of the reply");
      // The window closes as this journey ends, with the reply still streaming.
      await report({ step, shown: replyText(), streaming: !idle() });
      return;
    } else if (step === "after-quit") {
      await report({ step, storedLast: storedThread("Long")!.messages.at(-1)?.text, storedCount: storedThread("Long")!.messages.length });
    } else if (step === "kill-mid-reply") {
      await open("Long");
      await send("A third story");
      await waitFor(() => replyText().split(" ").length >= 40, "forty words of the reply");
      const earlier = replyText();
      await sleep(1000);
      // The test kills the application when this report arrives.
      await report({ step, earlier, streaming: !idle() });
      await sleep(60_000);
    } else if (step === "after-kill") {
      const threads = stored();
      await report({
        step,
        storedLast: storedThread("Long")!.messages.at(-1)?.text,
        counts: Object.fromEntries(threads.map((thread) => [thread.title, thread.messages.length])),
      });
    }
  }
}

describe("long chats in the real window", () => {
  let box: Sandbox;
  let cloud: StandIn | null = null;
  let env: Record<string, string>;
  let llamaPort: number;

  beforeAll(async () => {
    box = sandbox();
    const chat = await scriptedChat(box, [
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "Long"}' },
      { match: { system: "long-term memory" }, times: "always", text: "{}" },
      { match: { user: "Tell me a story" }, text: STORY, delayMs: 10 },
      { match: { user: "Tell me a story" }, text: "The edited answer." },
      { match: { user: "Tell me a story" }, text: "The retried answer." },
      { match: { user: "Another story" }, text: STORY, delayMs: 60 },
      { match: { user: "A third story" }, text: STORY, delayMs: 60 },
    ]);
    llamaPort = chat.llamaPort;
    cloud = await startCloud(builtCloudPort());
    env = chat.env;
  });

  afterAll(async () => {
    await cloud?.stop();
  });

  const launch = (steps: string[], onReport?: NonNullable<Parameters<typeof runInPage>[2]>["onReport"]) =>
    runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env,
      timeoutMs: 600_000,
      data: { steps, email: "long@example.com", cloud: `http://127.0.0.1:${builtCloudPort()}`, llamaPort },
      ...(onReport ? { onReport } : {}),
    });

  it("streams into 1,000 messages, acts on messages off screen, wheels through 10,000 and keeps replies cut by a quit or a kill", { timeout: 1_800_000 }, async () => {
    const first = reportedSteps(await launch(["sign-in", "stream-into-long", "off-screen-actions", "wheel-huge", "quit-mid-reply"]));
    expect(first.map((r) => r.step)).toEqual(["sign-in", "stream-into-long", "off-screen-actions", "wheel-huge", "quit-mid-reply"]);
    const [, streamed, actions, huge, quit] = first;

    expect(streamed.inOrder).toBe(true);
    expect(streamed.frames).toBeGreaterThan(2);
    expect(streamed.last).toBe(STORY);
    expect(streamed.storedCount).toBe(1002);
    expect(streamed.storedLast).toBe(STORY);

    expect(actions.copied).toBe("Answer 1, with a few words more to make a line.");
    expect(actions.draft).toBe("Tell me a story");
    expect(actions.afterEdit).toBe("The edited answer.");
    expect(actions.afterRetry).toBe("The retried answer.");
    expect(actions.storedCount).toBe(1002);
    expect(actions.storedLast).toBe("The retried answer.");

    expect(huge.seen).toBe(10_000);
    expect(huge.lastOnScreen).toBe(true);
    expect(huge.lastId).toBe("m9999");
    console.log(`10,000 messages: last one on screen ${Math.round(huge.opened)} ms after the click; ${huge.upTurns} wheel turns to the top`);

    expect(quit.streaming).toBe(true);
    const killed: { earlier?: string } = {};
    const second = await launch(["after-quit", "kill-mid-reply"], (report, child) => {
      if (report.step !== "kill-mid-reply") return;
      killed.earlier = report.earlier;
      child.kill("SIGKILL");
    });
    expect(second.signal).toBe("SIGKILL");
    const [afterQuit] = second.reports as any[];
    expect(afterQuit.storedCount).toBe(1004);
    // What was shown when the window closed was written on the way out.
    expect(afterQuit.storedLast.replace(/\s+/g, " ").startsWith(quit.shown)).toBe(true);
    expect(STORY.startsWith(afterQuit.storedLast)).toBe(true);

    const third = reportedSteps(await launch(["after-kill"]));
    const afterKill = third[0];
    expect(killed.earlier!.length).toBeGreaterThan(0);
    // At most the last second of the live reply is lost, and nothing else.
    expect(STORY.startsWith(afterKill.storedLast)).toBe(true);
    expect(afterKill.storedLast.length).toBeGreaterThanOrEqual(killed.earlier!.length);
    expect(afterKill.counts).toEqual({ Long: 1006, Huge: 10_000 });
  });
});
