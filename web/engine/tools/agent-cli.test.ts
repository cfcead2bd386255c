import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellInternals } from "@/bridge/host";
import { getAgentCliStatus } from "./agent-cli";

function shell(internals?: Partial<ShellInternals>) {
  vi.stubGlobal("window", { __MORVO_INTERNALS__: internals });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("getAgentCliStatus", () => {
  it("answers what the host found", async () => {
    const answer = { browser: true, desktop: true, desktopStatus: '{"ok":true}' };
    const invoke = vi.fn(async () => answer);
    shell({ invoke });
    await expect(getAgentCliStatus()).resolves.toEqual(answer);
    expect(invoke).toHaveBeenCalledWith("agent_cli_status", {});
  });

  it("counts both programs as missing when the host refuses or outside the shell", async () => {
    shell({ invoke: vi.fn(() => Promise.reject("agent_cli_status failed")) });
    await expect(getAgentCliStatus()).resolves.toEqual({ browser: false, desktop: false });
    shell(undefined);
    await expect(getAgentCliStatus()).resolves.toEqual({ browser: false, desktop: false });
  });
});
