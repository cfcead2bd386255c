// A file the page hands over (an export, "Download image") is saved where the user says: the save dialog
// gets the suggested name and opens in the folder chosen last in this run, else the download folder; the
// saved file is announced with an offer to show it in its folder; a cancelled dialog writes nothing and
// announces nothing. The dialog's answers come from the host's test chooser; clicks are real GDK input.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { reportedSteps, runInPage, sandbox } from "./harness";

/** A home with a download folder, and the chooser's answers in a file. */
function setUp(answers: { save: string[][] }) {
  const box = sandbox();
  const home = join(box.dir, "home");
  const downloads = join(home, "Downloads");
  const config = join(box.dir, "config");
  mkdirSync(downloads, { recursive: true });
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="$HOME/Downloads"\n`);
  const chooser = join(box.dir, "chooser.json");
  writeFileSync(chooser, JSON.stringify(answers));
  const env = { HOME: home, XDG_CONFIG_HOME: config };
  return { box, home, downloads, chooser, env };
}

function choosers(stdout: string): unknown[] {
  return stdout
    .split("\n")
    .filter((line) => line.startsWith("MORVO-CHOOSER "))
    .map((line) => JSON.parse(line.slice(14)));
}

function savedLines(stdout: string): string[] {
  return stdout
    .split("\n")
    .filter((line) => line.startsWith("MORVO-SAVED "))
    .map((line) => JSON.parse(line.slice(12)));
}

// The page side of a download: an object address for the bytes, a link with the file's name, a real click.
const downloadTwice = async (report: any, host: any, data: any, { click, sleep }: any) => {
  const look = async () => (await host({ nativeButton: "", look: true })).texts as string[];
  for (const [index, text] of (data.texts as string[]).entries()) {
    const url = URL.createObjectURL(new Blob([text], { type: "text/markdown" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = "Trip notes.md";
    link.textContent = `Download ${index}`;
    link.setAttribute("style", "position:fixed;left:200px;top:200px;z-index:99999;padding:12px;background:white;color:black");
    document.body.appendChild(link);
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await click(link);
    if (data.cancelled) {
      // Nothing is announced; give a saved file's notice ample time to have appeared.
      await sleep(3000);
      await report({ step: index, notice: await look() });
    } else {
      const texts = await (async () => {
        for (let tries = 0; tries < 300; tries++) {
          const shown = await look();
          if (shown.includes(data.notices[index])) return shown;
          await sleep(100);
        }
        return await look();
      })();
      await report({ step: index, notice: texts });
      if (data.screenshots) {
        for (const theme of ["light", "dark"]) {
          document.documentElement.classList.remove("light", "dark");
          document.documentElement.classList.add(theme);
          await sleep(400);
          await host({ windowSnapshot: `${data.screenshots}/saved-notice-${index}-${theme}.png` });
        }
      }
      if (index === data.texts.length - 1) {
        const clicked = await host({ nativeButton: "Show in Folder" });
        await sleep(1500);
        await report({ step: "show", clicked: clicked.clicked ?? clicked.error, after: await look() });
      }
    }
    link.remove();
    URL.revokeObjectURL(url);
  }
};

describe("saving what the page hands over", () => {
  it("asks where to save, remembers the folder for the run, announces the file and shows its folder", async () => {
    const { box, downloads, chooser, env } = setUp({ save: [] });
    const chosen = join(box.dir, "chosen");
    mkdirSync(chosen);
    writeFileSync(chooser, JSON.stringify({ save: [[join(chosen, "Trip notes.md")], [join(chosen, "Trip notes again.md")]] }));
    const run = await runInPage(box, downloadTwice, {
      args: ["--test-input", `--test-chooser=${chooser}`],
      env,
      data: {
        texts: ["# Trip\nfirst", "# Trip\nsecond"],
        notices: ["Saved \u201cTrip notes.md\u201d", "Saved \u201cTrip notes again.md\u201d"],
        cancelled: false,
        screenshots: process.env.MORVO_SCREENSHOT_DIR ?? null,
      },
      timeoutMs: 90_000,
    });
    const steps = reportedSteps(run);
    expect(choosers(run.stdout)).toEqual([
      { mode: "save", name: "Trip notes.md", folder: downloads },
      { mode: "save", name: "Trip notes.md", folder: chosen },
    ]);
    expect(readFileSync(join(chosen, "Trip notes.md"), "utf8")).toBe("# Trip\nfirst");
    expect(readFileSync(join(chosen, "Trip notes again.md"), "utf8")).toBe("# Trip\nsecond");
    expect(readdirSync(downloads)).toEqual([]);
    expect(savedLines(run.stdout)).toEqual([join(chosen, "Trip notes.md"), join(chosen, "Trip notes again.md")]);
    expect(steps).toEqual([
      { step: 0, notice: ["Saved \u201cTrip notes.md\u201d"] },
      { step: 1, notice: ["Saved \u201cTrip notes again.md\u201d"] },
      { step: "show", clicked: "Show in Folder", after: [] },
    ]);
    // No file manager answers on the test's bus, so the folder itself is opened.
    expect(box.opened()).toEqual([pathToFileURL(chosen).href]);
  });

  it("writes no file and announces nothing when the dialog is cancelled", async () => {
    const { box, home, downloads, chooser, env } = setUp({ save: [[]] });
    const run = await runInPage(box, downloadTwice, {
      args: ["--test-input", `--test-chooser=${chooser}`],
      env,
      data: { texts: ["# Trip\nfirst"], cancelled: true },
      timeoutMs: 90_000,
    });
    const steps = reportedSteps(run);
    expect(choosers(run.stdout)).toEqual([{ mode: "save", name: "Trip notes.md", folder: downloads }]);
    expect(steps).toEqual([{ step: 0, notice: [] }]);
    expect(savedLines(run.stdout)).toEqual([]);
    expect(readdirSync(downloads)).toEqual([]);
    expect(existsSync(join(home, "Trip notes.md"))).toBe(false);
    expect(box.opened()).toEqual([]);
  });
});
