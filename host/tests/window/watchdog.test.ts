// The host's watchdog in the real window: it ends the page's web process and loads the page again only when a
// widget is on screen and the page stops answering, never for the page's own slow work, and after two such
// reloads within five minutes it offers "Reload" instead of reloading by itself.
import { join } from "node:path";
import { repo, runInPage, sandbox, screenshotDir } from "./harness";
import { bundleForPage } from "./pages/bundle";

let bundle: string;
beforeAll(async () => {
  bundle = await bundleForPage(join(repo, "web/ui/testing/widget-frames.tsx"), "morvoWidgets");
});

const LOOPING = `<p>spinning</p><script>setTimeout(function () { for (;;) {} }, 300);</script>`;
const ENDED = /ending its web process and loading it again/g;

describe("the watchdog in the real window", () => {
  // With pings held, the page never answers: the first limit, counted from the document's commit, applies.
  it.each([
    ["after the page has answered the host", [], "3000 ms since its last answer"],
    ["before the page has ever answered", ["--test-watchdog-no-ping"], "15000 ms since it was loaded"],
  ])("brings the window back from a widget that loops %s, the widgets stopped until run again", async (_, args, named) => {
    const run = await runInPage(
      sandbox(),
      async (report, host, data) => {
        (0, eval)(data.bundle);
        const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
        const container = document.createElement("div");
        document.body.append(container);
        const widgets = [
          { title: "Loop", html: data.looping, runKey: "msg_loop-0" },
          { title: "Calm", html: "<p>calm</p>", runKey: "msg_calm-0" },
        ];
        const started = localStorage.getItem("test:loop-started");
        if (started === null) {
          if (!data.args.length) while (!(await host({ watchdog: true })).heard) await sleep(100);
          localStorage.setItem("test:loop-started", String(Date.now()));
          // The widgets go on screen and one of them never lets go: this page freezes here.
          (window as any).morvoWidgets.mountWidgets(container, widgets);
          await new Promise(() => {});
        }
        // The host ended the frozen page and loaded it again; this script runs once more.
        (window as any).morvoWidgets.mountWidgets(container, widgets);
        while (container.querySelectorAll("figure").length < 2) await sleep(50);
        const figures = [...container.querySelectorAll("figure")];
        await report({
          page: location.href,
          frames: container.querySelectorAll("iframe").length,
          stopped: figures.map((f) => !!f.querySelector("[data-slot=widget-stopped]")),
          runAgain: figures.map((f) => [...f.querySelectorAll("button")].some((b) => b.textContent === "Run again")),
        });
      },
      { args, data: { bundle, looping: LOOPING, args }, timeoutMs: 110_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports, run.stderr).toHaveLength(1);
    const [result] = run.reports as any[];
    expect(result.page.startsWith("morvo://localhost/")).toBe(true);
    // Both were on screen when the page froze, and the host cannot tell which one looped.
    expect(result.stopped).toEqual([true, true]);
    expect(result.runAgain).toEqual([true, true]);
    expect(result.frames).toBe(0);
    expect(run.stderr).toContain(`the page has not answered for ${named} with a widget on screen`);
    expect(run.stderr.match(ENDED)).toHaveLength(1);
  });

  it("leaves the page alone through seconds of its own work, before and after a widget was on screen", async () => {
    const run = await runInPage(
      sandbox(),
      async (report, host, data) => {
        const runs = Number(localStorage.getItem("test:runs") ?? 0) + 1;
        localStorage.setItem("test:runs", String(runs));
        (0, eval)(data.bundle);
        const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
        const hold = (ms: number) => {
          const end = Date.now() + ms;
          while (Date.now() < end) {}
        };
        const heard = async () => {
          while (!(await host({ watchdog: true })).heard) await sleep(100);
        };
        await heard();
        // Twice the limit of silence, with nothing of others on screen.
        hold(7000);
        await heard();
        // A widget comes and goes; the page's work after it is still its own.
        const container = document.createElement("div");
        document.body.append(container);
        const show = (window as any).morvoWidgets.mountWidgets(container, [{ title: "Calm", html: "<p>calm</p>" }]);
        while (!container.querySelector("iframe")) await sleep(50);
        show([]);
        // The page tells the host when the last widget goes; on a busy machine that can come after the
        // widget's figure has left the page.
        while (container.querySelector("figure") || (await host({ watchdog: true })).widgets) await sleep(50);
        hold(7000);
        await heard();
        await report({ runs });
      },
      { data: { bundle }, timeoutMs: 110_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports, run.stderr).toEqual([{ runs: 1 }]);
    expect(run.stderr).not.toMatch(ENDED);
  });

  it("reloads twice by itself, then offers Reload over the frozen page and reloads when it is pressed", async () => {
    const shot = join(screenshotDir(), "watchdog-reload-offer.png");
    const run = await runInPage(
      sandbox(),
      async (report, host, data) => {
        const runs = Number(localStorage.getItem("test:runs") ?? 0) + 1;
        localStorage.setItem("test:runs", String(runs));
        if (runs === 4) {
          await report({ runs });
          return;
        }
        (0, eval)(data.bundle);
        const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
        while (!(await host({ watchdog: true })).heard) await sleep(100);
        // The third freeze: the host is told to press the button once it shows, since this page can't.
        if (runs === 3) await host({ nativeButton: "Reload", whenShown: true, snapshotFirst: data.shot });
        const container = document.createElement("div");
        document.body.append(container);
        // A widget of another reply each time, so none of them is stopped by an earlier freeze.
        (window as any).morvoWidgets.mountWidgets(container, [{ title: "Loop", html: data.looping, runKey: `msg_loop${runs}-0` }]);
        await new Promise(() => {});
      },
      { args: ["--test-input"], data: { bundle, looping: LOOPING, shot }, timeoutMs: 115_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports, run.stderr).toEqual([{ runs: 4 }]);
    expect(run.stderr.match(ENDED), run.stderr).toHaveLength(2);
    const offered = run.stderr.indexOf("offering to reload it");
    expect(offered, run.stderr).toBeGreaterThan(run.stderr.lastIndexOf("loading it again"));
    expect(run.stderr.indexOf("reloading the page as the user asked")).toBeGreaterThan(offered);
    const clicked = run.stdout
      .split("\n")
      .filter((line) => line.startsWith("MORVO-NATIVE-CLICK "))
      .map((line) => JSON.parse(line.slice("MORVO-NATIVE-CLICK ".length)));
    expect(clicked).toEqual([{ clicked: "Reload", texts: ["The window stopped responding while a widget was open."] }]);
  });
});
