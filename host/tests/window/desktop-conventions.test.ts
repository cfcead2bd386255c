// The window keeps a GTK application's conventions, through real key and pointer events: Ctrl+Q quits with
// no process of the window left, Ctrl+W closes it, and a context menu offers only editing and text items.
import { readdirSync, readFileSync } from "node:fs";
import { runInPage, sandbox } from "./harness";

// WebKit's numbers for the items a menu may keep (copy, cut, paste, delete, select all, input methods,
// unicode, emoji, spelling and font items); Back, Forward, Stop and Reload are 10 to 13.
const NAVIGATION = [10, 11, 12, 13];

/** Processes still running whose environment names the sandbox's folder. */
function processesOf(dir: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(dir)) found.push(Number(entry));
    } catch {}
  }
  return found;
}

describe("desktop conventions", () => {
  it.each([
    ["Ctrl+Q quits", "q"],
    ["Ctrl+W closes the window", "w"],
  ])("%s, with no process of the window left", async (_, key) => {
    const box = sandbox();
    const run = await runInPage(
      box,
      async (report, host, data) => {
        await report({ pressing: data.key });
        await host({ keys: { key: data.key, modifiers: ["ctrl"] } });
        // The window goes away on its own; the script's own quit below would come too late to matter.
        await new Promise((done) => setTimeout(done, 20_000));
        await report({ stillOpen: true });
      },
      { args: ["--test-input"], data: { key }, timeoutMs: 60_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports).toEqual([{ pressing: key }]);
    // The web view's helpers end a moment after the window: wait for them, for as long as a loaded machine needs.
    for (const deadline = Date.now() + 20_000; processesOf(box.dir).length > 0 && Date.now() < deadline; ) {
      await new Promise((done) => setTimeout(done, 100));
    }
    expect(processesOf(box.dir)).toEqual([]);
  });

  it.each([
    ["a text field", "input"],
    ["plain page text", "p"],
  ])("the context menu of %s has no navigation item", async (_, what) => {
    const run = await runInPage(
      sandbox(),
      async (report, host, data) => {
        const element = document.createElement(data.what);
        element.textContent = "Some text to click on";
        if (element instanceof HTMLInputElement) element.value = "Some text to click on";
        element.setAttribute("style", "position:fixed;left:100px;top:100px;width:300px;height:40px;z-index:99999;background:white;color:black;font-size:20px");
        document.body.appendChild(element);
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const box = element.getBoundingClientRect();
        await host({ click: [box.left + 20, box.top + 20], button: 3 });
        await new Promise((done) => setTimeout(done, 1500));
        await report({ clicked: true });
      },
      { args: ["--test-input"], data: { what }, timeoutMs: 60_000 },
    );
    expect(run.code, run.stderr).toBe(0);
    const menus = run.stdout
      .split("\n")
      .filter((line) => line.startsWith("MORVO-MENU "))
      .map((line) => JSON.parse(line.slice(11)) as number[]);
    expect(menus.length, run.stdout).toBeGreaterThan(0);
    for (const menu of menus) for (const action of NAVIGATION) expect(menu).not.toContain(action);
    // A text field still offers its editing items.
    if (what === "input") expect(menus.flat().length).toBeGreaterThan(0);
  });
});
