import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellInternals } from "./host";
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS, createUpdater, startUpdateChecks } from "./updater";
import type { UpdateOffer } from "./updater-calls";

// Loaded before the clock is faked: the real module, whose calls go through the fake host below.
const { updaterCalls } = await import("./updater-calls");

const OFFER: UpdateOffer = { rid: "7", version: "0.2.0", currentVersion: "0.1.0", date: null, body: null };

// The host as the page sees it: each plugin call answered by the script, every call recorded.
function fakeHost(answers: Partial<Record<string, (args: Record<string, unknown>) => unknown>>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    const answer = answers[cmd];
    if (!answer) return null;
    return answer(args);
  });
  vi.stubGlobal("window", { __MORVO_INTERNALS__: { invoke } as Partial<ShellInternals> });
  return calls;
}

function updaterWithFakes() {
  const toast = Object.assign(vi.fn(), { error: vi.fn() });
  const failures: unknown[] = [];
  const updater = createUpdater({
    isDesktop: () => true,
    loadCalls: async () => updaterCalls,
    toast,
    setTimeout: (run, ms) => setTimeout(run, ms),
    setInterval: (run, ms) => setInterval(run, ms),
    logFailure: (error) => failures.push(error),
  });
  const restart = () => (toast.mock.calls[0][1] as { action: { onClick: () => void } }).action.onClick();
  return { updater, toast, failures, restart };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("update checks", () => {
  it("never run in a plain browser", () => {
    vi.stubGlobal("window", {});
    startUpdateChecks();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("check 15 s after start and every 6 hours, set up once however often they are started", async () => {
    const calls = fakeHost({ "plugin:updater|check": () => null });
    const { updater } = updaterWithFakes();
    updater.startUpdateChecks();
    updater.startUpdateChecks();
    expect(vi.getTimerCount()).toBe(2);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map(([cmd]) => cmd)).toEqual(["plugin:updater|check"]);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - FIRST_CHECK_DELAY_MS);
    expect(calls.length).toBe(2);
  });

  it("download quietly, then offer a restart that stays until acted on", async () => {
    const calls = fakeHost({ "plugin:updater|check": () => OFFER });
    const { updater, toast } = updaterWithFakes();
    await updater.checkForUpdate();
    expect(calls).toEqual([
      ["plugin:updater|check", {}],
      ["plugin:updater|download", { rid: "7" }],
    ]);
    expect(toast).toHaveBeenCalledTimes(1);
    const [title, options] = toast.mock.calls[0];
    expect(title).toBe("Morvo AI 0.2.0 is ready");
    expect(options).toMatchObject({ description: "Restart to finish updating.", duration: Infinity, action: { label: "Restart" } });
  });

  it("stop contacting the update host once an update is downloaded", async () => {
    const calls = fakeHost({ "plugin:updater|check": () => OFFER });
    const { updater, toast } = updaterWithFakes();
    updater.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 3);
    expect(calls.filter(([cmd]) => cmd === "plugin:updater|check").length).toBe(1);
    expect(toast).toHaveBeenCalledTimes(1);
  });

  it("write a failed check or download to the console only, and try again at the next firing", async () => {
    let fail = true;
    const calls = fakeHost({
      "plugin:updater|check": () => OFFER,
      "plugin:updater|download": () => (fail ? Promise.reject("the update server answered HTTP 500") : null),
    });
    const { updater, toast, failures } = updaterWithFakes();
    updater.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(failures).toEqual(["the update server answered HTTP 500"]);
    expect(toast).not.toHaveBeenCalled();
    expect(toast.error).not.toHaveBeenCalled();
    fail = false;
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(calls.filter(([cmd]) => cmd === "plugin:updater|download").length).toBe(2);
  });

  it("install once and relaunch, however often Restart is pressed", async () => {
    const calls = fakeHost({ "plugin:updater|check": () => OFFER });
    const { updater, restart, toast } = updaterWithFakes();
    await updater.checkForUpdate();
    restart();
    restart();
    await vi.runAllTimersAsync();
    expect(calls.slice(2)).toEqual([
      ["plugin:updater|install", { rid: "7" }],
      ["plugin:process|restart", {}],
    ]);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it.each([
    ["install", { "plugin:updater|install": () => Promise.reject("The update couldn't be installed: no space. The current version is unchanged.") },
      "Couldn't install the update. The update couldn't be installed: no space. The current version is unchanged."],
    ["relaunch", { "plugin:process|restart": () => Promise.reject(new Error("restart refused")) },
      "Couldn't install the update. restart refused"],
  ])("say so when the %s fails, and offer nothing more until the next start", async (_step, failing, message) => {
    const calls = fakeHost({ "plugin:updater|check": () => OFFER, ...failing });
    const { updater, restart, toast } = updaterWithFakes();
    updater.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    restart();
    await vi.advanceTimersByTimeAsync(0);
    expect(toast.error).toHaveBeenCalledWith(message);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(calls.filter(([cmd]) => cmd === "plugin:updater|check").length).toBe(1);
  });
});
