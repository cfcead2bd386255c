import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Channel, invoke, isDesktopShell } from "../host";
import { installDispatchBridge, type DispatchBridge } from "./dispatch-bridge";

// The page's bridge module talking to the real dispatcher, with no window.
describe("dispatch bridge", () => {
  let bridge: DispatchBridge;
  let data: string;
  const scope = globalThis as { window?: unknown };

  beforeAll(() => {
    data = mkdtempSync(join(tmpdir(), "morvo-bridge-"));
    bridge = installDispatchBridge(scope, { env: { XDG_DATA_HOME: data } });
  });
  afterAll(async () => {
    expect(await bridge.close()).toBe(0);
    expect(isDesktopShell()).toBe(false);
    delete scope.window;
    rmSync(data, { recursive: true, force: true });
  });

  it("looks like the desktop shell to the page's module", () => {
    expect(isDesktopShell()).toBe(true);
  });

  it("rejects with plain strings: unknown names, argument errors, plugin commands", async () => {
    await expect(invoke("OPEN_URL", { url: "https://a" })).rejects.toBe("Command OPEN_URL not found");
    await expect(invoke("open_url", {})).rejects.toBe(
      "invalid args `url` for command `open_url`: command open_url missing required key url",
    );
    await expect(invoke("start_sidecar", { name: "x", binary: "/bin/true", args: "-v" })).rejects.toBe(
      "invalid args `args` for command `start_sidecar`: invalid type: string \"-v\", expected a sequence",
    );
    await expect(invoke("plugin:opener|open_url", { url: "https://a" })).rejects.toMatch(/^plugin commands/);
  });

  it("sends a Channel as its reference and answers calls made at once independently", async () => {
    const channel = new Channel<unknown>();
    const wrongType = invoke("speech_start", { session: "s", voice: "", events: 5 });
    const read = invoke("speech_start", { session: 7, voice: "", events: channel });
    await expect(wrongType).rejects.toMatch(/^invalid args `events` for command `speech_start`: invalid type: integer `5`/);
    // session fails before the channel is looked at: arguments are read in order.
    await expect(read).rejects.toMatch(/^invalid args `session` for command `speech_start`/);
    expect(JSON.parse(JSON.stringify({ events: channel }))).toEqual({ events: { __channel__: channel.id } });
  });
});
