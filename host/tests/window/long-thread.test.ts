// Long chats in the real window, against the cloud and chat server stand-ins: a reply streamed into a chat
// of 1,000 stored messages shows its pieces in order and is stored whole; a window closed or killed while a
// reply streams keeps what had been written; a 10,000-message chat scrolls to its first message and back
// with real wheel events, every message comes on screen in its place when scrolled to, and the message
// actions work on messages that had been off screen; a jump to the bottom and End land on the last message.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { executable, followReports, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import { pageKitExpression, type PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";
import { storedThread } from "./stored-thread";
import { ourStretches } from "./web-thread-cpu";

/** The longest the page's thread may run at a stretch while a reply streams into a long chat. */
const STREAMING_STRETCH_MS = 500;

type Body = (report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit) => Promise<void>;

const ARGS = ["--test-input", "--test-memory-gb=32"];
const words = (count: number, prefix = "w") => Array.from({ length: count }, (_, index) => `${prefix}${index}`).join(" ");

const cloud = withCloud();
const cloudUrl = () => cloud.url;

/** A profile signed in once, holding `thread`, whose chat server is the stand-in with `replies`. */
async function profileWith(thread: ReturnType<typeof storedThread>, replies: object[]) {
  const box = sandbox();
  const chat = await scriptedChat(box, replies);
  const setup = await runInPage(
    box,
    async (report, _host, data, kit) => {
      localStorage.setItem("vuri:threads", JSON.stringify([data.thread]));
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1`, memoryEnabled: false }));
      localStorage.setItem("vuri:retryEngineChoice", JSON.stringify("local"));
      await kit.signIn(data.email, data.cloud);
      await report({ stored: (await kit.stored("vuri:threads"))?.[0]?.messages.length });
    },
    { args: ARGS, env: chat.env, timeoutMs: 180_000, data: { thread, llamaPort: chat.llamaPort, email: `long-${thread.messages.length}@example.com`, cloud: cloudUrl() } },
  );
  expect(reportedSteps(setup).at(-1)).toEqual({ stored: thread.messages.length });
  return { box, env: chat.env };
}

/** The page's helpers for an open chat: the sidebar entry, messages by place, what is on screen. */
function chatKit(kit: PageKit, ids: string[]) {
  const message = (index: number) => document.querySelector<HTMLElement>(`[data-message-id="${ids[index]}"]`);
  const scroller = () => document.querySelector<HTMLElement>("[data-slot=thread-scroll]")!;
  const onScreen = (element: HTMLElement | null) => {
    if (!element) return false;
    const box = element.getBoundingClientRect();
    const area = scroller().getBoundingClientRect();
    return box.height > 0 && box.bottom > area.top && box.top < area.bottom;
  };
  const open = async (title: string) => {
    const entry = await kit.waitFor(
      () => [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar-menu-button]")].find((b) => b.textContent?.trim() === title),
      "the chat in the sidebar",
    );
    await kit.click(entry);
    await kit.waitFor(() => onScreen(message(ids.length - 1)), "the last message on screen", 60_000);
  };
  const assistantReplies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  const idle = () => !document.querySelector("button[aria-label=Stop]");
  const send = async (text: string) => {
    const composer = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
    await kit.click(composer);
    await kit.type(composer, text);
    await kit.press("Enter");
  };
  const stored = async () => (await kit.stored("vuri:threads"))?.[0];
  return { message, scroller, onScreen, open, assistantReplies, idle, send, stored };
}

/** Starts the window with `body` and hands each report to `onReport` as it arrives, with the process. */
function launchLive(box: Sandbox, env: Record<string, string>, body: Body, data: unknown, onReport: (report: any, kill: () => void) => void) {
  const script = join(box.dir, `live-${Date.now()}.js`);
  writeFileSync(
    script,
    `(async () => {
      const handler = window.webkit.messageHandlers.morvoTest;
      const report = (value) => handler.postMessage({ report: value });
      const host = (message) => handler.postMessage(message);
      const kit = ${pageKitExpression()};
      try { await (${body.toString()})(report, host, ${JSON.stringify(data)}, kit); }
      catch (error) { await report({ scriptError: String(error) }); }
      await host({ quit: true });
    })();`,
  );
  const child = spawn(executable, [`--test-script=${script}`, ...ARGS], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  followReports(child.stdout, (report) => onReport(report, () => child.kill("SIGKILL")));
  return new Promise<{ signal: NodeJS.Signals | null; stderr: string }>((resolve) => child.on("exit", (_code, signal) => resolve({ signal, stderr })));
}

/** What a fresh start finds stored, read before anything in the page can write. */
async function storedAfterRestart(box: Sandbox, env: Record<string, string>) {
  const run = await runInPage(box, async (report, _host, _data, kit) => {
    await report({ threads: (await kit.stored("vuri:threads")) ?? [] });
  }, { args: ARGS, env, timeoutMs: 120_000 });
  return reportedSteps(run).at(-1).threads as ReturnType<typeof storedThread>[];
}

describe("a chat of 1,000 stored messages", { timeout: 600_000 }, () => {
  // One-line messages: the whole history goes to the model, and a thousand Markdown answers would not fit the
  // local model's context (the chat server refuses such a prompt, as the real one does).
  const thread = storedThread("A thousand messages", 1_000, { idSeed: 7, short: true });
  const ids = thread.messages.map((m) => m.id);
  const REPLY = words(150);

  it("shows a streamed reply's pieces in order and stores it whole at the end, every earlier message kept", async () => {
    const { box, env } = await profileWith(thread, [{ match: "stream please", chunks: REPLY.split(/(?<= )/).map((text) => ({ text, delayMs: 10 })) }]);
    const run = await runInPage(
      box,
      async (report, _host, data, kit) => {
        const chat = (0, eval)(`(${data.chatKit})`)(kit, data.ids);
        await chat.open(data.title);
        const storedIds = new Set<string>(data.ids);
        const probe = kit.busyStretches(200);
        probe.step("sending");
        await chat.send("stream please");
        probe.step("streaming");
        const seen: string[] = [];
        await new Promise<void>((done, fail) => {
          const started = Date.now();
          const frame = () => {
            // The streamed reply is the newest answer that was not stored: counting the answers in the page
            // would also count stored ones the chat draws later around the screen.
            const newest = chat.assistantReplies().at(-1);
            const reply = newest && !storedIds.has(newest.dataset.messageId ?? "") ? newest.querySelector(".prose-vuri") : null;
            const text = (reply?.textContent ?? "").trim();
            if (text && text !== seen.at(-1)) seen.push(text);
            if (text === data.reply && chat.idle()) return done();
            if (Date.now() - started > 120_000) return fail(new Error(`the reply did not finish; it shows ${JSON.stringify(text)}`));
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
        const stored = await kit.waitForAsync(async () => {
          const value = await chat.stored();
          return value?.messages.at(-1)?.text === data.reply ? value : null;
        }, "the whole reply stored");
        await report({ seen, stored, stretches: probe.stop() });
      },
      { args: ARGS, env, timeoutMs: 300_000, data: { title: thread.title, ids, reply: REPLY, chatKit: chatKit.toString() } },
    );
    const { seen, stored, stretches } = reportedSteps(run).at(-1);
    // Streaming into a long chat never holds the page long (stretches judged by the time its thread ran):
    // here at most 131 ms, and 121 ms beside a busy process on every core; the bound leaves room for a
    // slower machine.
    expect(ourStretches(stretches, run.webCpu, STREAMING_STRETCH_MS)).toEqual([]);
    // Shown while it streamed, in order: every view of the reply is a prefix of the next and of the whole.
    // (How many views a loaded machine manages to paint is the window-stream benchmark's matter.)
    expect(seen.length).toBeGreaterThan(0);
    for (const [index, text] of (seen as string[]).entries()) {
      expect(REPLY.startsWith(text), `view ${index} is a prefix of the reply`).toBe(true);
      if (index > 0) expect(text.startsWith(seen[index - 1])).toBe(true);
    }
    expect(seen.at(-1)).toBe(REPLY);
    expect(stored.messages).toHaveLength(1_002);
    expect(stored.messages.slice(0, 1_000)).toEqual(thread.messages);
    expect(stored.messages.at(-2)).toMatchObject({ role: "user", text: "stream please" });
    expect(stored.messages.at(-1)).toMatchObject({ role: "assistant", text: REPLY });
  });

  it("copies the first answer once scrolled to it, and retries and edits the last exchange after scrolling back", async () => {
    const { box, env } = await profileWith(thread, [
      { match: "Question #998", text: "A retried answer." },
      { match: "An edited question", text: "The answer to the edited question." },
    ]);
    const run = await runInPage(
      box,
      async (report, host, data, kit) => {
        const chat = (0, eval)(`(${data.chatKit})`)(kit, data.ids);
        await chat.open(data.title);
        const area = chat.scroller();
        area.scrollTop = 0;
        const firstAnswer = await kit.waitFor(() => (chat.onScreen(chat.message(1)) ? chat.message(1) : null), "the first answer on screen");
        await kit.click(await kit.button("Copy message", firstAnswer));
        await kit.waitFor(() => firstAnswer.querySelector("[aria-label='Copy message'] svg.lucide-check"), "the copied mark");
        await report({ step: "copied", clipboard: (await host({ clipboard: true })).text });

        // Back down by a jump of the scroll position to the bottom, as a drag of the scroll bar makes.
        area.scrollTop = area.scrollHeight;
        await kit.waitFor(() => chat.onScreen(chat.message(data.ids.length - 1)), "the last message on screen again");
        const lastAnswer = () => chat.assistantReplies().at(-1)!;
        await kit.click(await kit.button("Retry this response", lastAnswer()));
        await kit.waitFor(() => lastAnswer().textContent?.includes("A retried answer.") && chat.idle(), "the retried answer");
        const lastQuestion = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=user]")].at(-1)!;
        await kit.click(await kit.button("Edit this message", lastQuestion()));
        const composer = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
        await kit.waitFor(() => composer.value === "Question #998", "the question in the composer");
        await kit.click(composer);
        await kit.press("a", ["ctrl"]);
        await host({ text: "An edited question" });
        await kit.waitFor(() => composer.value === "An edited question", "the edited text");
        await kit.press("Enter");
        await kit.waitFor(() => lastAnswer().textContent?.includes("The answer to the edited question.") && chat.idle(), "the edited question's answer");
        const stored = await kit.waitForAsync(async () => {
          const value = await chat.stored();
          return value?.messages.at(-1)?.text === "The answer to the edited question." ? value : null;
        }, "the edit stored");
        await report({ step: "edited", count: stored.messages.length, tail: stored.messages.slice(-3).map((m: any) => m.text) });
      },
      { args: ARGS, env, timeoutMs: 300_000, data: { title: thread.title, ids, chatKit: chatKit.toString() } },
    );
    const steps = reportedSteps(run);
    expect(steps.find((report) => report.step === "copied").clipboard).toBe("Answer #1");
    expect(steps.find((report) => report.step === "edited")).toEqual({ step: "edited", count: 1_000, tail: ["Answer #997", "An edited question", "The answer to the edited question."] });
  });

  it("keeps what was stored when the window is closed or killed while a reply streams", async () => {
    const slow = REPLY.split(/(?<= )/).map((text) => ({ text, delayMs: 60 }));
    const { box, env } = await profileWith(thread, [
      { match: "close while streaming", chunks: slow },
      { match: "kill while streaming", chunks: slow },
    ]);

    // Closed: the page's goodbye writes what it holds, so all that was shown before the close is kept.
    const closed = await runInPage(
      box,
      async (report, _host, data, kit) => {
        const chat = (0, eval)(`(${data.chatKit})`)(kit, data.ids);
        await chat.open(data.title);
        await chat.send("close while streaming");
        const shown = await kit.waitFor(() => {
          const text = chat.assistantReplies().at(-1)?.querySelector(".prose-vuri")?.textContent?.trim() ?? "";
          return text.split(" ").length >= 20 && !chat.idle() ? text : null;
        }, "twenty words of the reply");
        await report({ shown });
      },
      { args: ARGS, env, timeoutMs: 300_000, data: { title: thread.title, ids, chatKit: chatKit.toString() } },
    );
    const { shown } = reportedSteps(closed).at(-1);
    let [after] = await storedAfterRestart(box, env);
    expect(after.messages.slice(0, 1_000)).toEqual(thread.messages);
    expect(after.messages[1_000]).toMatchObject({ role: "user", text: "close while streaming" });
    const closedText: string = after.messages[1_001].text;
    expect(closedText.startsWith(shown), `stored ${JSON.stringify(closedText)} holds what was shown`).toBe(true);
    expect(REPLY.startsWith(closedText)).toBe(true);

    // Killed: nothing runs on the way out; what the page had stored some two seconds before survives.
    const reports: any[] = [];
    const killed = await launchLive(
      box,
      env,
      async (report, _host, data, kit) => {
        const chat = (0, eval)(`(${data.chatKit})`)(kit, data.ids);
        await chat.open(data.title);
        await chat.send("kill while streaming");
        const storedReply = async () => {
          const messages = (await chat.stored())?.messages ?? [];
          return messages.at(-2)?.text === "kill while streaming" ? (messages.at(-1)?.text as string) : "";
        };
        const early = await kit.waitForAsync(async () => {
          const text = await storedReply();
          return text.split(" ").length >= 10 ? text : null;
        }, "ten words stored", 60_000);
        await report({ early });
        // Thirty more pieces at 60 ms each: the early text has been stored for well over a second.
        await kit.waitForAsync(async () => (await storedReply()).split(" ").length >= early.split(" ").length + 30, "thirty more words stored", 60_000);
        await report({ kill: true });
        await new Promise(() => {});
      },
      { title: thread.title, ids, chatKit: chatKit.toString() },
      (report, kill) => {
        reports.push(report);
        if (report.kill) kill();
      },
    );
    expect(reports.find((report) => report.scriptError)).toBeUndefined();
    expect(killed.signal).toBe("SIGKILL");
    const early: string = reports.find((report) => report.early)?.early;
    [after] = await storedAfterRestart(box, env);
    expect(after.messages.slice(0, 1_000)).toEqual(thread.messages);
    expect(after.messages[1_001].text).toBe(closedText);
    expect(after.messages[1_002]).toMatchObject({ role: "user", text: "kill while streaming" });
    const killedText: string = after.messages[1_003].text;
    expect(killedText.startsWith(early), `stored ${JSON.stringify(killedText)} holds ${JSON.stringify(early)}`).toBe(true);
    expect(REPLY.startsWith(killedText)).toBe(true);
  });
});

describe("a chat of 10,000 stored messages", { timeout: 1_000_000 }, () => {
  const thread = storedThread("Ten thousand messages", 10_000, { idSeed: 9, short: true });
  const ids = thread.messages.map((m) => m.id);

  it("scrolls to the first message and back with the wheel, every message reachable; copy and edit work after", async () => {
    const { box, env } = await profileWith(thread, []);
    const run = await runInPage(
      box,
      async (report, host, data, kit) => {
        const chat = (0, eval)(`(${data.chatKit})`)(kit, data.ids);
        await chat.open(data.title);
        const area = chat.scroller();
        const box = area.getBoundingClientRect();
        const at = [box.left + box.width / 2, box.top + box.height / 2];
        const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        // A wheel scroll lands in the web process after the event and may glide: a step has ended once the
        // view has moved and then held still for a few frames, or has not moved for a while (WebKit may hold
        // a scroll back until the next one arrives).
        const oneFrame = () => new Promise((done) => requestAnimationFrame(done));
        const wheel = async (dy: number) => {
          const before = area.scrollTop;
          const answer = await host({ wheel: [...at, 0, dy] });
          if (answer && answer.error) throw new Error(answer.error);
          const until = performance.now() + 1500;
          let last = before;
          let still = 0;
          while (performance.now() < until && still < 2) {
            await oneFrame();
            if (area.scrollTop !== last) {
              last = area.scrollTop;
              still = 0;
            } else if (last !== before) still++;
          }
        };
        await frame();
        const bottom = area.scrollTop;
        const started = performance.now();
        let steps = 0;
        for (; !(area.scrollTop === 0 && chat.message(0)) && steps < 2_000; steps++) await wheel(-200);
        await report({ step: "up", steps, ms: Math.round(performance.now() - started), from: bottom, height: area.scrollHeight });
        await report({ step: "top", moved: bottom > 0 && area.scrollTop === 0, firstOnScreen: chat.onScreen(chat.message(0)) });

        // Copy on the first answer, drawn only once the view had scrolled up to it.
        const firstAnswer = chat.message(1)!;
        const copy = await kit.button("Copy message", firstAnswer);
        await kit.click(copy);
        await kit.waitFor(() => firstAnswer.querySelector("[aria-label='Copy message'] svg.lucide-check"), "the copied mark");
        await report({ step: "copied", clipboard: (await host({ clipboard: true })).text });

        // Every message can be reached: walking down the chat most of a screen at a time, each one comes on
        // screen with its text, below the one before it.
        const place = new Map<string, number>(data.ids.map((id: string, index: number) => [id, index]));
        const seen = new Set<string>();
        const order: number[] = [];
        let outOfOrder = 0;
        for (let walk = 0; walk < 20_000 && !seen.has(data.ids.at(-1)); walk++) {
          const onScreen = [...area.querySelectorAll<HTMLElement>("[data-slot=message]")].filter((m) => chat.onScreen(m) && m.innerText.trim());
          const places = onScreen.map((m) => place.get(m.dataset.messageId!)!);
          if (places.some((at, i) => i > 0 && at !== places[i - 1] + 1)) outOfOrder++;
          for (const m of onScreen) if (!seen.has(m.dataset.messageId!)) (seen.add(m.dataset.messageId!), order.push(place.get(m.dataset.messageId!)!));
          area.scrollTop += area.clientHeight * 0.8;
          await frame();
        }
        const unreachable = data.ids.map((id: string, index: number) => (seen.has(id) ? -1 : index)).filter((index: number) => index >= 0);
        await report({ step: "walked", unreachable: unreachable.slice(0, 20), unreachableCount: unreachable.length, outOfOrder, inOrder: order.every((at, i) => i === 0 || at > order[i - 1]) });

        // Back at the top, then down to the end with the wheel.
        area.scrollTop = 0;
        await kit.waitFor(() => chat.onScreen(chat.message(0)), "the first message on screen again");
        for (steps = 0; !chat.onScreen(chat.message(data.ids.length - 1)) && steps < 2_000; steps++) {
          await wheel(200);
          if (steps % 20 === 0) await report({ step: "down", steps, scrollTop: area.scrollTop, height: area.scrollHeight });
        }
        await report({ step: "bottom", lastOnScreen: chat.onScreen(chat.message(data.ids.length - 1)) });

        // Edit, back at the end, puts the question into the message box. (Sending it, and Retry, ask the local
        // model with the whole history, which at 10,000 messages is more than its context takes: the chat
        // server refuses it as the real one does. The 1,000-message chat above sends both.)
        const lastQuestion = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=user]")].at(-1)!;
        await kit.click(await kit.button("Edit this message", lastQuestion()));
        const composer = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
        await kit.waitFor(() => composer.value === "Question #9998", "the question in the composer");
        await report({ step: "edit", draft: composer.value });
      },
      { args: ARGS, env, timeoutMs: 900_000, data: { title: thread.title, ids, chatKit: chatKit.toString() } },
    );
    if (run.code !== 0) console.log(run.signal, JSON.stringify(run.reports).slice(0, 2000), run.stdout.slice(-2000));
    const steps = reportedSteps(run);
    const byStep = (name: string) => steps.find((report) => report.step === name);
    expect(byStep("top")).toEqual({ step: "top", moved: true, firstOnScreen: true });
    expect(byStep("copied").clipboard).toBe("Answer #1");
    expect(byStep("walked")).toEqual({ step: "walked", unreachable: [], unreachableCount: 0, outOfOrder: 0, inOrder: true });
    expect(byStep("bottom").lastOnScreen).toBe(true);
    expect(byStep("edit").draft).toBe("Question #9998");
  });
});

// A jump of the scroll position to the bottom (a drag of the scroll bar) and End land on the last message,
// however far the rows drawn on the way differ from the heights assumed for them, and stay there.
describe.each([
  ["one-line messages", storedThread("A thousand lines", 1_000, { idSeed: 9, short: true })],
  ["answers in Markdown", storedThread("A thousand answers", 1_000, { idSeed: 11 })],
])("a chat of 1,000 %s", { timeout: 600_000 }, (_, thread) => {
  const ids = thread.messages.map((m) => m.id);

  it("jumps from the first message to the last, by the scroll position and by End", async () => {
    const { box, env } = await profileWith(thread, []);
    const run = await runInPage(
      box,
      async (report, _host, data, kit) => {
        const chat = (0, eval)(`(${data.chatKit})`)(kit, data.ids);
        await chat.open(data.title);
        const area = chat.scroller();
        const frames = (count: number) => new Promise<void>(function next(done) { requestAnimationFrame(() => (--count > 0 ? next(done) : done())); });
        const lastShown = () =>
          Math.max(-1, ...[...area.querySelectorAll<HTMLElement>("[data-slot=message]")].filter((m) => chat.onScreen(m)).map((m) => data.ids.indexOf(m.dataset.messageId)));
        const toTop = async () => {
          area.scrollTop = 0;
          await kit.waitFor(() => chat.onScreen(chat.message(0)), "the first message on screen");
          await frames(10);
        };
        // The rows drawn after the jump settle over a few frames; the last message must be on screen then
        // and stay there.
        const landing = async () => {
          const seen: number[] = [];
          for (let frame = 0; frame < 40; frame++) {
            await frames(1);
            if (frame >= 20) seen.push(lastShown());
          }
          return [...new Set(seen)];
        };
        await toTop();
        area.scrollTop = area.scrollHeight;
        await report({ step: "jump", lastShown: await landing() });
        await toTop();
        await kit.click(chat.message(0)!);
        await kit.press("End");
        await report({ step: "End", lastShown: await landing() });
      },
      { args: ARGS, env, timeoutMs: 300_000, data: { title: thread.title, ids, chatKit: chatKit.toString() } },
    );
    expect(reportedSteps(run)).toEqual([
      { step: "jump", lastShown: [ids.length - 1] },
      { step: "End", lastShown: [ids.length - 1] },
    ]);
  });
});
