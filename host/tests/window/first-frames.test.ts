// What the window shows from the moment it appears: a dark page opens over a dark window (the theme the
// page showed last time, or else the desktop's preference), never over a white one first.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { type Launch, runInPage, sandbox, type Sandbox } from "./harness";

const IDENTIFIER = "app.vedadav.desktop";

/**
 * The share of light pixels in each frame the host sampled from the moment its window was mapped: what
 * GTK paints into the window, and the page's own frame. A flash is a frame that is mostly light; a dark
 * page keeps a few light pixels of its own (text, a light button). Without a GPU the view paints straight
 * into the window, so the window's frames hold the page and its own snapshots come seldom.
 */
function frames(run: Launch): { ms: number; light: number; of: string }[] {
  return run.stdout
    .split("\n")
    .filter((line) => line.startsWith("MORVO-FRAME "))
    .map((line) => JSON.parse(line.slice(12)))
    .map(({ ms, window, page }) => ({ ms, light: window ?? page, of: window === undefined ? "page" : "window" }));
}

const FLASH = 0.3;

/** Starts the window, waits until the page has painted in its theme, and reports that theme. */
function openAndWait(box: Sandbox, env: Record<string, string> = {}, setTheme?: string) {
  return runInPage(
    box,
    async (report, _host, data, { waitFor, sleep }) => {
      if (data.setTheme) localStorage.setItem("theme", data.setTheme);
      const root = document.documentElement;
      await waitFor(() => root.classList.contains("dark") || root.classList.contains("light"), "the page's theme");
      await waitFor(() => document.querySelector("h1, button"), "the page to render");
      // The host samples frames for its first four seconds; stay until it has.
      await sleep(4500);
      await report({ tone: root.classList.contains("dark") ? "dark" : "light" });
    },
    { args: ["--test-frames"], env, data: { setTheme: setTheme ?? null }, timeoutMs: 90_000 },
  );
}

function darkDesktop(box: Sandbox): Record<string, string> {
  const config = join(box.dir, "config");
  mkdirSync(join(config, "gtk-3.0"), { recursive: true });
  writeFileSync(join(config, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-application-prefer-dark-theme=1\n");
  return { XDG_CONFIG_HOME: config };
}

describe("the window's first frames", () => {
  it("are dark from launch once the page has shown its dark theme, and the host keeps that theme", async () => {
    const box = sandbox();
    // The user's chosen theme takes effect at the next start; that start tells the host about it.
    const chosen = await runInPage(box, async (report) => {
      localStorage.setItem("theme", "dark");
      await report({ chosen: true });
    });
    expect(chosen.code, chosen.stderr).toBe(0);
    const told = await openAndWait(box);
    expect(told.code, told.stderr).toBe(0);
    expect(told.reports).toEqual([{ tone: "dark" }]);
    expect(readFileSync(join(box.dataHome, IDENTIFIER, "window-theme"), "utf8").trim()).toBe("dark");

    const next = await openAndWait(box);
    expect(next.reports).toEqual([{ tone: "dark" }]);
    const seen = frames(next);
    expect(seen.length, next.stdout).toBeGreaterThan(5);
    expect(seen.filter((frame) => frame.light > FLASH)).toEqual([]);
  });

  it("follow the desktop's dark preference before the page has ever reported a theme", async () => {
    const box = sandbox();
    const run = await openAndWait(box, darkDesktop(box));
    expect(run.reports).toEqual([{ tone: "dark" }]);
    const seen = frames(run);
    expect(seen.length, run.stdout).toBeGreaterThan(5);
    expect(seen.filter((frame) => frame.light > FLASH)).toEqual([]);
  });

  it("follow a light page in light, and a change of theme is kept for the next start", async () => {
    const box = sandbox();
    const light = await openAndWait(box);
    expect(light.reports).toEqual([{ tone: "light" }]);
    // Mostly light: a dark frame here would mean the window ignores the page's theme.
    // A sample taken before the window's first draw (a loaded machine's first milliseconds) reads as empty, not
    // as dark: judge the frames from the first one drawn.
    const seen = frames(light);
    const drawn = seen.slice(Math.max(0, seen.findIndex((frame) => frame.light > 0)));
    expect(drawn.filter((frame) => frame.light < 0.5), light.stdout).toEqual([]);
    expect(readFileSync(join(box.dataHome, IDENTIFIER, "window-theme"), "utf8").trim()).toBe("light");
  });
});
