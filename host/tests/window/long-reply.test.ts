// A chat whose stored reply is 300 KB, opened in the real window while every core is kept busy by other
// processes: the page draws the reply where the reader is without holding its thread long, keys typed
// meanwhile keep appearing, and the host never takes the page's own work for a frozen page.
import { spawn, type ChildProcess } from "node:child_process";
import { availableParallelism } from "node:os";
import { signedInProfile, windowRun } from "../../../bench/window-profile";
import { withCloud } from "./cloud-stand-in";
import { scriptedChat } from "./scripted-chat";
import { join } from "node:path";
import { repo } from "./harness";
import { threadWithLongReply } from "./stored-thread";
import { freePort } from "@/bridge/testing/free-port";
import { FROZEN_PAGE_MS, ourStretches } from "./web-thread-cpu";

/** The longest the page's thread may run at a stretch while a long stored reply is drawn. */
const LONG_REPLY_STRETCH_MS = 1_500;

const cloud = withCloud();

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");


/** One busy loop a core, until stopped. */
function cpuHogs(): () => Promise<void> {
  const hogs: ChildProcess[] = Array.from({ length: availableParallelism() }, () =>
    spawn(process.execPath, ["-e", "for(;;){}"], { stdio: "ignore" }),
  );
  return () =>
    Promise.all(
      hogs.map(
        (hog) =>
          new Promise<void>((done) => {
            if (hog.exitCode !== null || hog.signalCode !== null) return done();
            hog.once("exit", () => done());
            hog.kill("SIGKILL");
          }),
      ),
    ).then(() => undefined);
}

describe("a long stored reply beside busy processes", () => {
  it("draws a 300 KB reply where the reader is in short stretches while typed keys keep appearing, and the page is never reloaded", async () => {
    const thread = threadWithLongReply(300 * 1024);
    const profile = await signedInProfile(cloud.url, [thread]);
    const stopHogs = cpuHogs();
    const reports: any[] = [];
    let run: Awaited<ReturnType<typeof windowRun>>;
    try {
      run = await windowRun(
        profile,
        async (report, _host, data, kit) => {
          const entry = await kit.waitFor(
            () => [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar-menu-button]")].find((b) => b.textContent?.trim() === data.title),
            "the chat in the sidebar",
            60_000,
          );
          const probe = kit.busyStretches(200);
          probe.step("opening the chat");
          await kit.click(entry);
          // The home screen's composer is still there until the chat replaces it: find the chat's own.
          await kit.waitFor(() => document.querySelector("[data-reply-scope]"), "the chat's reply", 60_000);
          const composer = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer", 60_000);
          probe.step("typing as the chat opens");
          // The chat is still settling where things are: a click that landed beside the box is made again.
          while (document.activeElement !== composer) {
            await kit.click(composer);
            await kit.sleep(100);
          }
          for (const key of "keys ") await kit.type(composer, key);
          const reply = () => document.querySelector("[data-reply-scope]")!;
          const drawing = () => reply().querySelector("[data-drawing]") !== null;
          probe.step("drawing the reply's end");
          await kit.waitFor(() => !drawing() && reply().textContent?.includes("The end of the report."), "the reply's end", 110_000);
          // A chat opens on its end, and stays there while the pieces around it draw.
          const endOnScreen = () => {
            const area = document.querySelector("[data-slot=thread-scroll]")!.getBoundingClientRect();
            const end = document.querySelector("[data-slot=thread-end]")!.getBoundingClientRect();
            return end.bottom <= area.bottom + 2 && end.bottom >= area.bottom - 16;
          };
          // The last piece's layout settles in a frame or two after it is drawn.
          const endShown = await kit.waitFor(endOnScreen, "the chat's end on screen", 10_000).then(
            () => true,
            () => false,
          );
          const pieces = reply().querySelectorAll(".reply-piece").length;
          const waitingAtEnd = reply().querySelectorAll("[data-waiting]").length;
          await kit.screenshots(data.shots, "long-reply");
          probe.step("scrolling to the reply's start while typing");
          // What dragging the scroll bar to the top does: the start of the reply, never drawn, comes on screen.
          document.querySelector<HTMLElement>("[data-slot=thread-scroll]")!.scrollTop = 0;
          for (const key of "keep coming") await kit.type(composer, key);
          const start = () => [...reply().querySelectorAll("h2")].some((heading) => heading.textContent === "Part 0");
          await kit.waitFor(() => start() && !drawing(), "the reply's start", 110_000);
          const stretches = probe.stop();
          await report({ stretches, typed: composer.value, endShown, pieces, waitingAtEnd, waitingAtStart: reply().querySelectorAll("[data-waiting]").length });
        },
        { title: thread.title, shots: SCREENSHOTS },
        (value) => reports.push(value),
        240_000,
      );
    } finally {
      await stopHogs();
    }
    expect(run.code, run.stderr).toBe(0);
    expect(reports, run.stderr).toHaveLength(1);
    const [result] = reports;
    expect(result.scriptError).toBeUndefined();
    expect(result.typed).toBe("keys keep coming");
    expect(result.endShown).toBe(true);
    // Opening drew the pieces near the end, scrolling to the top those near the start: the rest still waits.
    expect(result.pieces).toBeGreaterThan(100);
    expect(result.waitingAtEnd).toBeGreaterThan(result.pieces - 20);
    expect(result.waitingAtStart).toBeGreaterThan(result.pieces - 40);
    // Stretches are judged by the time the page's thread ran in them: beside a busy process a core, most of a
    // long wait between two of the page's turns is the thread waiting for a core. This reply once held the
    // page in one task of over ten seconds; now its longest stretch (opening the chat) runs 300–510 ms here.
    // The bound leaves room for a slower machine; the aim of 50 ms is measured, not held here.
    expect(ourStretches(result.stretches, run.webCpu, LONG_REPLY_STRETCH_MS)).toEqual([]);
    expect(run.stderr).not.toMatch(/ending its web process/);
  }, 400_000);

  it("sends and stores a 5 MB message without holding the page, and the turn ends in words", async () => {
    const llamaPort = await freePort();
    const profile = await signedInProfile(cloud.url, [], { localBaseUrl: `http://127.0.0.1:${llamaPort}/v1` });
    const chat = await scriptedChat(profile.box, []);
    const reports: any[] = [];
    const run = await windowRun(
      { box: profile.box, env: { ...profile.env, ...chat.env } },
      async (report, _host, data, kit) => {
        const composer = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer", 60_000);
        await kit.click(composer);
        const text = `5 MB of words: ${"a word of the pasted text ".repeat(Math.ceil(data.bytes / 25))}`.slice(0, data.bytes);
        // What a paste does to the field: its value changes and an input event follows. (The web view lays
        // out a text field's whole text: that is measured, not held, here.)
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(composer, text);
        composer.dispatchEvent(new Event("input", { bubbles: true }));
        await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea")?.value.length === text.length, "the pasted text in the field");
        const probe = kit.busyStretches(200);
        probe.step("sending");
        await kit.press("Enter");
        await kit.waitFor(() => document.querySelector("[data-slot=user-bubble]"), "the sent message", 120_000);
        probe.step("the reply");
        // Such a message is longer than any local model reads: the turn ends with the server's refusal said.
        await kit.waitFor(() => document.body.innerText.includes("exceeds the available context size") && !document.querySelector("button[aria-label=Stop]"), "the turn's end", 120_000);
        probe.step("storing");
        const stored = await kit.waitForAsync(
          async () => ((await kit.stored("vuri:threads")) ?? []).find((thread: any) => thread.messages[0]?.role === "user"),
          "the chat stored with its message",
          120_000,
        );
        const stretches = probe.stop();
        // The start of the message, where its bubble begins.
        document.querySelector("[data-slot=user-bubble]")!.scrollIntoView({ block: "start" });
        await kit.screenshots(data.shots, "long-message");
        await report({
          stretches,
          storedLength: stored.messages[0].text.length,
          storedStart: stored.messages[0].text.slice(0, 14),
          length: text.length,
          field: document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea")?.value,
        });
      },
      { bytes: 5 * 1024 * 1024, shots: SCREENSHOTS },
      (value) => reports.push(value),
      300_000,
    );
    expect(run.code, run.stderr).toBe(0);
    expect(reports, run.stderr).toHaveLength(1);
    const [result] = reports;
    expect(result).toMatchObject({ storedLength: result.length, storedStart: "5 MB of words:", field: "" });
    expect(result.length).toBe(5 * 1024 * 1024);
    expect(ourStretches(result.stretches, run.webCpu, FROZEN_PAGE_MS)).toEqual([]);
    expect(run.stderr).not.toMatch(/ending its web process/);
  }, 400_000);
});
