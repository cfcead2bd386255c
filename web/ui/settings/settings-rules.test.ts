// The settings screen's rules: notices before switches, the sync line, share links and the models offered.
import { describe, expect, it } from "vitest";
import { defaultSettings, type Settings } from "@/records/controller-types";
import { acceptNotice, localModelOptions, requestAgent, requestNativeApps, requestWithNotice, shareLink, syncStatusText } from "./settings-rules";
import { onThisComputer } from "@/kit/platform-words";

function holder(initial: Partial<Settings> = {}) {
  let settings: Settings = { ...defaultSettings("https://cloud.test/chat"), ...initial };
  const set = (value: Settings | ((current: Settings) => Settings)) => {
    settings = typeof value === "function" ? value(settings) : value;
  };
  return { get: () => settings, set };
}

describe("switches with a first-time notice", () => {
  const flags = ["webSearch", "nativeApps", "browserAgent", "desktopAgent"] as const;

  it.each(flags)("%s: turning on first asks and stores nothing; Turn on sets both; off then on stores at once", (flag) => {
    const s = holder();
    expect(requestWithNotice(flag, s.get(), s.set, true)).toBe(true);
    expect(s.get()[flag]).toBeFalsy();
    expect(s.get()[`${flag}NoticeAccepted`]).toBeFalsy();
    acceptNotice(flag, s.set);
    expect(s.get()[flag]).toBe(true);
    expect(s.get()[`${flag}NoticeAccepted`]).toBe(true);
    expect(requestWithNotice(flag, s.get(), s.set, false)).toBe(false);
    expect(s.get()[flag]).toBe(false);
    expect(requestWithNotice(flag, s.get(), s.set, true)).toBe(false);
    expect(s.get()[flag]).toBe(true);
  });

  it("turning off never asks, even before the notice was seen", () => {
    const s = holder({ nativeApps: true });
    expect(requestNativeApps(s.get(), s.set, false)).toBe(false);
    expect(s.get()).toMatchObject({ nativeApps: false });
    expect(s.get().nativeAppsNoticeAccepted).toBeUndefined();
  });

  it("the agent kinds use their own fields", () => {
    const s = holder({ desktopAgentNoticeAccepted: true });
    expect(requestAgent("browser", s.get(), s.set, true)).toBe(true);
    expect(requestAgent("desktop", s.get(), s.set, true)).toBe(false);
    expect(s.get()).toMatchObject({ desktopAgent: true });
    expect(s.get().browserAgent).toBeUndefined();
  });
});

describe("syncStatusText", () => {
  it.each([
    ["off", false, onThisComputer("off (sign in, add the cloud URL and use the Mac app, not the browser preview)")],
    ["syncing", false, "syncing…"],
    ["synced", false, "up to date, encrypted so only your devices can read your chats"],
    [{ error: "Network down" }, false, "problem: Network down"],
    // A session kept through a failed renewal: the line says offline, not the failed pass's wording.
    [{ error: "fetch failed" }, true, "offline, trying again"],
    ["synced", true, "offline, trying again"],
    ["off", true, onThisComputer("off (sign in, add the cloud URL and use the Mac app, not the browser preview)")],
  ] as const)("%o, offline %s", (status, offline, text) => expect(syncStatusText(status, offline)).toBe(text));
});

describe("share links", () => {
  it.each([
    ["https://cloud.test/chat", "https://cloud.test/s/tok"],
    ["https://cloud.test/chat/", "https://cloud.test/s/tok"],
    ["https://cloud.test/", "https://cloud.test/s/tok"],
    ["https://cloud.test/api/chat", "https://cloud.test/api/s/tok"],
    ["https://cloud.test/chats", "https://cloud.test/chats/s/tok"],
  ])("%s", (cloudUrl, link) => expect(shareLink(cloudUrl, "tok")).toBe(link));
});

describe("the local models offered", () => {
  it("lists every llama-server chat model at 16 GB, only the current one at 8 GB", () => {
    const all = localModelOptions(16, "gemma-4-e2b").map((entry) => entry.id);
    expect(all.length).toBeGreaterThan(1);
    expect(all).toContain("nemotron-3.5-bolt-e4b");
    expect(localModelOptions(8, "gemma-4-e2b").map((entry) => entry.id)).toEqual(["gemma-4-e2b"]);
    expect(localModelOptions(16, "x").every((entry) => entry.runtime === "llama-server")).toBe(true);
  });
});
