// @vitest-environment happy-dom
// The signed-in start-up with every piece faked: the order of its steps, the jobs that run once per page
// load whatever happens to the shell, and the hooks' timers ending with the shell.
import { act, render } from "@testing-library/react";
import { StrictMode, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VuriController } from "@/engine/controller/controller";
import { NOT_READY_CONNECTORS, NOT_READY_TASKS, type ConnectorsState, type UseScheduledTasks } from "./pending-hooks";
import { createOnceLatch, useStartUp, type StartUpPieces } from "./start-up";

interface Fakes {
  log: string[];
  pieces: StartUpPieces;
  passes(): number;
  setApps(apps: string[]): void;
}

function fakes(once = createOnceLatch()): Fakes {
  const log: string[] = [];
  let passes = 0;
  let apps: ConnectorsState["apps"] = [];
  const vuri = {
    settings: { cloudUrl: "" },
    streaming: false,
    threads: [],
    deliverTaskResult: () => true,
    setConnectedApps: (ids: readonly string[]) => log.push(`connected apps [${ids.join(",")}]`),
  } as unknown as VuriController;
  const useScheduledTasks: UseScheduledTasks = (settings, deliver, runner) => {
    log.push("tasks hook");
    expect(settings).toBe(vuri.settings);
    expect(deliver).toBe(vuri.deliverTaskResult);
    expect(runner.busy()).toBe(false);
    useEffect(() => {
      const timer = setInterval(() => passes++, 60_000);
      return () => clearInterval(timer);
    }, []);
    return NOT_READY_TASKS;
  };
  return {
    log,
    passes: () => passes,
    setApps: (ids) => (apps = ids.map((app, i) => ({ app, connectionId: `c${i}` }))),
    pieces: {
      useVuri: () => (log.push("controller"), vuri),
      useConnectors: (settings) => {
        expect(settings).toBe(vuri.settings);
        log.push("connectors hook");
        return { ...NOT_READY_CONNECTORS, apps };
      },
      useScheduledTasks,
      loadDevicePromoState: () => log.push("device promotion counted"),
      startUpdateChecks: () => log.push("update checks started"),
      once,
    },
  };
}

function Shell({ pieces }: { pieces: StartUpPieces }) {
  useStartUp(pieces);
  return null;
}

/** Each step once, in the order it first happened. */
const firstSeen = (log: string[]) => [...new Set(log)];

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up after sign-in", () => {
  it("runs the six steps in their order", () => {
    const f = fakes();
    render(<Shell pieces={f.pieces} />);
    expect(firstSeen(f.log)).toEqual([
      "controller",
      "connectors hook",
      "tasks hook",
      "connected apps []",
      "device promotion counted",
      "update checks started",
    ]);
  });

  it("hands the connected apps to the controller again only when the list changes", () => {
    const f = fakes();
    const view = render(<Shell pieces={f.pieces} />);
    view.rerender(<Shell pieces={f.pieces} />);
    f.setApps(["gmail", "slack"]);
    view.rerender(<Shell pieces={f.pieces} />);
    view.rerender(<Shell pieces={f.pieces} />);
    expect(f.log.filter((line) => line.startsWith("connected apps"))).toEqual(["connected apps []", "connected apps [gmail,slack]"]);
  });

  it.each([
    ["the development double mount", (f: Fakes) => render(<StrictMode><Shell pieces={f.pieces} /></StrictMode>)],
    [
      "a sign-out and a sign-in",
      (f: Fakes) => {
        render(<Shell pieces={f.pieces} />).unmount();
        render(<Shell pieces={f.pieces} />);
      },
    ],
  ])("counts the launch and starts the update checks once across %s", (_name, mount) => {
    const f = fakes();
    mount(f);
    expect(f.log.filter((line) => line === "device promotion counted")).toHaveLength(1);
    expect(f.log.filter((line) => line === "update checks started")).toHaveLength(1);
    expect(f.log.filter((line) => line === "controller").length).toBeGreaterThan(1);
  });

  it("stops the hooks' timers when the shell goes away at sign-out", () => {
    const f = fakes();
    const view = render(<Shell pieces={f.pieces} />);
    act(() => vi.advanceTimersByTime(180_000));
    expect(f.passes()).toBe(3);
    view.unmount();
    act(() => vi.advanceTimersByTime(600_000));
    expect(f.passes()).toBe(3);
    expect(vi.getTimerCount()).toBe(0);
  });
});
