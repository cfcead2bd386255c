// The window without the system's title bar: the page reaches the window's top edge, the window buttons sit
// over its top corner on the side the desktop's decoration layout names, the page is told their room, and a
// real click on "Close" closes the window, and a double click on a drag strip maximises the window and gives
// it its size back. The host's own widgets (right-click menus, the buttons) follow the
// page's theme, and a page that follows the desktop still gets the desktop's preference.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { builtCloudPort, startCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import { startWindowManager } from "./window-manager";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? null;

function gtkSettings(box: Sandbox, lines: string[]): Record<string, string> {
  const config = join(box.dir, "config");
  mkdirSync(join(config, "gtk-3.0"), { recursive: true });
  writeFileSync(join(config, "gtk-3.0", "settings.ini"), ["[Settings]", ...lines, ""].join("\n"));
  return { XDG_CONFIG_HOME: config };
}

const measure = async (report: any, host: any, data: any, { waitFor, sleep }: any) => {
  const root = document.documentElement;
  const room = (side: string) => getComputedStyle(root).getPropertyValue(`--window-buttons-${side}`).trim();
  await waitFor(() => room("left") !== "" && room("right") !== "", "the buttons' room");
  await waitFor(() => document.querySelector("button"), "the page");
  const size = await host({ size: true });
  await report({ left: room("left"), right: room("right"), pageFillsWindow: innerHeight === size.height && innerWidth === size.width });
  if (data.screenshots) {
    for (const theme of ["light", "dark"]) {
      root.classList.remove("light", "dark");
      root.classList.add(theme);
      await sleep(400);
      await host({ windowSnapshot: `${data.screenshots}/title-bar-${data.name}-${theme}.png` });
    }
  }
  if (data.close) {
    const answer = await host({ nativeButton: "Close" });
    await report({ clicked: answer.clicked ?? answer.error });
    // The window goes away on its own; this report would come only if it did not.
    await sleep(20_000);
    await report({ stillOpen: true });
  }
};

describe("the title bar", () => {
  it("is gone; the buttons sit on the right by default, the page keeps their room, and Close closes", async () => {
    const box = sandbox();
    const run = await runInPage(box, measure, {
      args: ["--test-input"],
      env: gtkSettings(box, ["gtk-decoration-layout=menu:minimize,maximize,close"]),
      data: { close: true, screenshots: SCREENSHOTS, name: "right" },
      timeoutMs: 90_000,
    });
    const [room, clicked, ...rest] = reportedSteps(run);
    expect(room).toEqual({ left: "0px", right: expect.stringMatching(/^\d+px$/), pageFillsWindow: true });
    // Three buttons of at least 24 px each, and not the whole width of an empty title bar.
    expect(parseInt(room.right)).toBeGreaterThanOrEqual(72);
    expect(parseInt(room.right)).toBeLessThan(200);
    expect(clicked).toEqual({ clicked: "Close" });
    expect(rest).toEqual([]);
  });

  it("puts the buttons on the left when the desktop's layout says so", async () => {
    const box = sandbox();
    const run = await runInPage(box, measure, {
      args: ["--test-input"],
      env: gtkSettings(box, ["gtk-decoration-layout=close,minimize:"]),
      data: { close: false, screenshots: SCREENSHOTS, name: "left" },
      timeoutMs: 90_000,
    });
    const [room] = reportedSteps(run);
    expect(room).toEqual({ left: expect.stringMatching(/^\d+px$/), right: "0px", pageFillsWindow: true });
    expect(parseInt(room.left)).toBeGreaterThanOrEqual(48);
  });

  it("maximises on a double click of a drag strip, and gives the window its size back on another", async () => {
    const manager = await startWindowManager();
    try {
      const run = await runInPage(
        sandbox(),
        async (report, host, data, { waitFor, sleep }) => {
          const shell = (window as any).__MORVO_INTERNALS__;
          const strip = await waitFor(() => document.querySelector<HTMLElement>("[data-drag-region]"), "the sign-in screen's drag strip");
          const box = strip.getBoundingClientRect();
          const at = [box.left + box.width / 2, box.top + box.height / 2];
          const state = async () => ({ maximized: (await shell.invoke("plugin:window|is_maximized")) as boolean, size: await host({ size: true }) });
          const before = await state();
          // The window manager answers in its own time, and the new size comes after the new state.
          const becomes = async (maximized: boolean) => {
            for (const end = Date.now() + 30_000; ; await sleep(100)) {
              const now = await state();
              const sized = maximized ? now.size.width > before.size.width : now.size.width === before.size.width;
              if ((now.maximized === maximized && sized) || Date.now() > end) return now;
            }
          };
          await host({ click: at, count: 2 });
          const on = await becomes(true);
          if (data.screenshots) {
            for (const theme of ["light", "dark"]) {
              document.documentElement.classList.remove("light", "dark");
              document.documentElement.classList.add(theme);
              await sleep(400);
              await host({ windowSnapshot: `${data.screenshots}/title-bar-maximised-${theme}.png` });
            }
          }
          // The strip is laid out anew in the larger window: the second double click is aimed at it there.
          const moved = strip.getBoundingClientRect();
          await host({ click: [moved.left + moved.width / 2, moved.top + moved.height / 2], count: 2 });
          const off = await becomes(false);
          await report({ before, on, off });
        },
        { args: ["--test-input"], data: { screenshots: SCREENSHOTS }, timeoutMs: 120_000 },
      );
      const [{ before, on, off }] = reportedSteps(run);
      expect([before.maximized, on.maximized, off.maximized]).toEqual([false, true, false]);
      expect(on.size.width).toBeGreaterThan(before.size.width);
      expect(on.size.height).toBeGreaterThan(before.size.height);
      expect(off.size).toEqual(before.size);
    } finally {
      await manager.stop();
    }
  });

  it("has the host's widgets follow a light page on a dark desktop, and the desktop again once the page follows it", async () => {
    const cloud = await startCloud(builtCloudPort());
    try {
      const box = sandbox();
      const run = await runInPage(
        box,
        async (report, _host, data, { click, waitFor, sleep, signIn }) => {
          const root = document.documentElement;
          const shell = (window as any).__MORVO_INTERNALS__;
          const hostTheme = async (want: string) => {
            for (let tries = 0; tries < 100; tries++) {
              if ((await shell.invoke("plugin:window|theme")) === want) return want;
              await new Promise((done) => setTimeout(done, 100));
            }
            return await shell.invoke("plugin:window|theme");
          };
          await waitFor(() => root.classList.contains("dark"), "the page to follow the dark desktop");
          await signIn(data.email, data.cloud);
          await click(await waitFor(() => [...document.querySelectorAll("[data-slot=sidebar] button")].find((b) => b.textContent?.trim() === "Settings"), "the Settings entry"));
          // A click aimed while the settings still lay themselves out can land beside the option on a loaded
          // machine: it is aimed again until the option is chosen.
          const choose = async (name: string) => {
            for (let attempt = 1; ; attempt++) {
              const radio = await waitFor(() => [...document.querySelectorAll<HTMLElement>("[role=radio]")].find((b) => b.textContent?.trim() === name), `the "${name}" theme`);
              radio.scrollIntoView({ block: "center" });
              await sleep(500);
              await click(radio);
              try {
                await waitFor(() => radio.getAttribute("aria-checked") === "true", `the "${name}" theme to be chosen`, 5_000);
                return;
              } catch (error) {
                if (attempt === 5) throw error;
              }
            }
          };
          await choose("light");
          await waitFor(() => root.classList.contains("light"), "the light page");
          const light = await hostTheme("light");
          await choose("system");
          await waitFor(() => root.classList.contains("dark"), "the page to follow the desktop again");
          await report({ light, system: await hostTheme("dark"), page: root.classList.contains("dark") ? "dark" : "light" });
        },
        {
          args: ["--test-input"],
          env: { ...gtkSettings(box, ["gtk-application-prefer-dark-theme=1"]), MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") },
          data: { email: "theme@example.com", cloud: `http://127.0.0.1:${builtCloudPort()}` },
          timeoutMs: 120_000,
        },
      );
      expect(reportedSteps(run)).toEqual([{ light: "light", system: "dark", page: "dark" }]);
    } finally {
      await cloud.stop();
    }
  });
});
