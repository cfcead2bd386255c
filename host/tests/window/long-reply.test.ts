// A chat whose stored reply is 300 KB, opened in the real window while every core is kept busy by other
// processes: the page draws the reply without holding its thread long, keys typed meanwhile keep appearing,
// and the host never takes the page's own work for a frozen page.
import { spawn, type ChildProcess } from "node:child_process";
import { availableParallelism } from "node:os";
import { signedInProfile, windowRun } from "../../../bench/window-profile";
import { withCloud } from "./cloud-stand-in";
import { storedThread } from "./stored-thread";

const cloud = withCloud();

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

/** A stored thread whose last message is a reply of about `bytes` of the usual Markdown, ending in a marker. */
function threadWithLongReply(bytes: number) {
  const thread = storedThread("A long report", 2, { idSeed: 54 });
  const section = (n: number) =>
    `## Part ${n}\n\nThe **figures** for part ${n} match the [plan](https://example.org/${n}), with \`notes\` below.\n\n` +
    `- first point of ${n}\n- second point\n  - nested\n\n| A | B |\n| --- | --- |\n| ${n} | ${n + 1} |\n\n\`\`\`ts\nconst part = ${n};\n\`\`\`\n\n`;
  let text = "";
  for (let n = 0; text.length < bytes; n++) text += section(n);
  thread.messages[1].text = `${text}The end of the report.`;
  return thread;
}

describe("a long stored reply beside busy processes", () => {
  it("draws a 300 KB reply in short stretches while typed keys keep appearing, and the page is never reloaded", async () => {
    const thread = threadWithLongReply(300 * 1024);
    const profile = await signedInProfile(cloud.url, [thread]);
    const stopHogs = cpuHogs();
    const reports: any[] = [];
    let run: { code: number | null; stderr: string };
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
          const composer = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer", 60_000);
          probe.step("typing while the reply draws");
          // The chat is still settling where things are: a click that landed beside the box is made again.
          while (document.activeElement !== composer) {
            await kit.click(composer);
            await kit.sleep(100);
          }
          const drawing = () => document.querySelector("[data-reply-scope] [data-drawing]") !== null;
          const typedWhileDrawing: boolean[] = [];
          for (const key of "keys keep coming") {
            const wasDrawing = drawing();
            await kit.type(composer, key);
            typedWhileDrawing.push(wasDrawing && drawing());
            if (!drawing() && typedWhileDrawing.length >= 3) break;
          }
          probe.step("waiting for the whole reply");
          await kit.waitFor(() => !drawing() && document.querySelector("[data-reply-scope]")?.textContent?.includes("The end of the report."), "the whole reply", 110_000);
          await report({ stretches: probe.stop(), typedWhileDrawing, typed: composer.value });
        },
        { title: thread.title },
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
    // Keys went in between the pieces of the reply, not only after it.
    expect(result.typedWhileDrawing).toContain(true);
    expect("keys keep coming".startsWith(result.typed)).toBe(true);
    expect(result.stretches).toEqual([]);
    expect(run.stderr).not.toMatch(/ending its web process/);
  }, 400_000);
});
