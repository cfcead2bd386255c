// The desktop's animations switch reaches the page as the reduced-motion preference, which the visual
// effects follow: with GTK's gtk-enable-animations off the page is asked for less motion.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { reportedSteps, runInPage, sandbox } from "./harness";

describe("reduced motion in the real window", () => {
  it.each([
    { animations: true, reduce: false },
    { animations: false, reduce: true },
  ])("gtk-enable-animations $animations: reduce $reduce", async ({ animations, reduce }) => {
    const box = sandbox();
    const config = join(box.dir, "config");
    mkdirSync(join(config, "gtk-3.0"), { recursive: true });
    writeFileSync(join(config, "gtk-3.0", "settings.ini"), `[Settings]\ngtk-enable-animations=${animations ? 1 : 0}\n`);
    const run = await runInPage(
      box,
      async (report) => {
        await report({ reduce: window.matchMedia("(prefers-reduced-motion: reduce)").matches });
      },
      { env: { XDG_CONFIG_HOME: config } },
    );
    expect(reportedSteps(run)).toEqual([{ reduce }]);
  });
});
