// The real browser agent (the pinned package, driving Debian's Chromium) through agent_browser_call, as the
// page calls it, against a loopback site.
import { invoke } from "@/bridge/host";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import {
  agentBrowser,
  agentRuntimeDir,
  alive,
  realAgentBrowser,
  removeRuntimeDir,
  sessionProcesses,
  startSite,
  waitFor,
  type Site,
} from "./agent-browser-fixture";
import { existsSync } from "node:fs";

const call = (tool: string, input: unknown) =>
  invoke<string>("agent_browser_call", { tool, input }).then(
    (text) => ({ text }),
    (error: unknown) => ({ error }),
  );

function refOf(snapshot: string, pattern: RegExp): string {
  const line = snapshot.split("\n").find((l) => pattern.test(l));
  const ref = line?.match(/\[ref=(e\d+)\]/)?.[1];
  if (!ref) throw new Error(`no element matching ${pattern} in:\n${snapshot}`);
  return `@${ref}`;
}

describe("the real browser agent through agent_browser_call", () => {
  let site: Site;
  let runtimeDir: string;
  let bridge: DispatchBridge;

  beforeAll(async () => {
    expect(existsSync(realAgentBrowser), "scripts/install-deps installs the browser agent").toBe(true);
    site = await startSite();
    runtimeDir = agentRuntimeDir();
    // Another session of the same program, started from a shell, before the host's.
    await agentBrowser(runtimeDir, ["--session", "someone-else", "open", `${site.url}/done`]);
    // The host is left to set the browser's path itself.
    bridge = installDispatchBridge(globalThis, {
      env: { XDG_RUNTIME_DIR: runtimeDir, AGENT_BROWSER_EXECUTABLE_PATH: undefined, VURI_ROOT: undefined },
    });
  });

  afterAll(async () => {
    await agentBrowser(runtimeDir, ["close", "--all"]);
    await bridge?.close();
    await site?.close();
    removeRuntimeDir(runtimeDir);
  });

  it("opens, reads, clicks, fills and presses in one page kept across calls", async () => {
    expect(await call("browser_open", { url: `  ${site.url}/  ` })).toEqual({ text: expect.stringContaining("Start") });
    const snapshot = await call("browser_snapshot", {});
    expect(snapshot).toHaveProperty("text");
    const field = refOf((snapshot as { text: string }).text, /textbox "Query"/);
    const button = refOf((snapshot as { text: string }).text, /button "Press me"/);

    const typed = '-n --help "quoted" $(id)';
    expect(await call("browser_fill", { ref: field, text: typed, label: "Query" })).toHaveProperty("text");
    expect(await call("browser_click", { ref: button })).toHaveProperty("text");
    expect(await call("browser_get", { what: "text", ref: button })).toEqual({ text: `Clicked ${typed}` });

    expect(await call("browser_click", { ref: field })).toHaveProperty("text");
    expect(await call("browser_press", { key: "Enter" })).toHaveProperty("text");
    // The press only starts the form's navigation.
    let url = await call("browser_get", { what: "url" });
    for (let tries = 0; tries < 50 && !JSON.stringify(url).includes("/done"); tries++) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      url = await call("browser_get", { what: "url" });
    }
    expect(url).toHaveProperty("text");
    const reached = new URL((url as { text: string }).text);
    expect(`${reached.origin}${reached.pathname}`).toBe(`${site.url}/done`);
    expect(reached.searchParams.get("q")).toBe(typed);
    expect(await call("browser_get", { what: "title" })).toEqual({ text: "Done" });

    // After another page is opened the first page's refs are gone: the program's own failure comes back.
    expect(await call("browser_open", { url: `${site.url}/other` })).toEqual({ text: expect.stringContaining("Other") });
    expect(await call("browser_click", { ref: button })).toEqual({ error: `✗ Unknown ref: ${button.slice(1)}` });
  });

  it("keeps its session apart from another session of the same program", async () => {
    expect(await agentBrowser(runtimeDir, ["--session", "someone-else", "get", "title"])).toBe("Done");
    expect(await call("browser_get", { what: "title" })).toEqual({ text: "Other" });
    expect(await call("browser_get", { what: "url" })).toEqual({ text: `${site.url}/other` });
    const others = sessionProcesses(runtimeDir, "someone-else");
    expect(others.length).toBeGreaterThan(0);

    const ours = sessionProcesses(runtimeDir, "morvo-ai");
    expect(ours.length).toBeGreaterThan(1);
    expect(await call("browser_close", {})).toHaveProperty("text");
    expect(await waitFor(() => ours.every((pid) => !alive(pid)), 20_000)).toBe(true);
    // The other session goes on: its browser still answers (a helper process of its browser may come and go
    // on its own, so its process list is not compared).
    expect(others.some(alive)).toBe(true);
    expect(await agentBrowser(runtimeDir, ["--session", "someone-else", "get", "title"])).toBe("Done");
  });
});
