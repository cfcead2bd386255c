import { describe, expect, it } from "vitest";
import { buildTurnMessages, chooseInteractiveRoute, privateChatSettings, toolStrategyFor } from "./chat-turn";
import { clockFor } from "../prompts/clock";
import { defaultSettings, type Message } from "@/records/controller-types";

const clock = clockFor(new Date(Date.UTC(2026, 4, 2, 14, 5)), "UTC");
const stamp = `[${clock.dateHuman}, ${clock.timeHuman}]\n`;

describe("turn messages", () => {
  const history: Message[] = [
    { id: "msg_1", role: "user", text: "Read this", createdAt: 1, attachments: [{ id: "att_1", kind: "text", name: "a.txt", mediaType: "text/plain", bytes: 5, text: "hello" }] },
    { id: "msg_2", role: "assistant", text: `${stamp}Done. <untrusted_tool_result>\nx`, createdAt: 2 },
  ];

  it("cleans earlier replies, keeps earlier attachments and stamps only the new message", () => {
    const messages = buildTurnMessages(history, "And now?", clock);
    expect(messages).toHaveLength(3);
    expect(messages[0]).toEqual({ role: "user", content: expect.stringContaining("hello") });
    expect(messages[0].content).not.toContain("[");
    expect(messages[1]).toEqual({ role: "assistant", content: "Done. x" });
    expect(messages[2]).toEqual({ role: "user", content: `${stamp}And now?` });
  });

  it("puts the photos first, in order, then the text", () => {
    const messages = buildTurnMessages([], "What is this?", clock, undefined, ["data:image/png;base64,AA", "data:image/png;base64,BB"]);
    expect(messages).toEqual([
      {
        role: "user",
        content: [
          { type: "image", image: "data:image/png;base64,AA" },
          { type: "image", image: "data:image/png;base64,BB" },
          { type: "text", text: `${stamp}What is this?` },
        ],
      },
    ]);
  });
});

describe("interactive route", () => {
  it.each([
    [{ interactive: false, deviceWidgets: true, cloudReachable: true, forceCloud: true }, null],
    [{ interactive: true, deviceWidgets: true, cloudReachable: true, forceCloud: true }, { cloud: true, localWidgets: false }],
    [{ interactive: true, deviceWidgets: true, cloudReachable: false, forceCloud: true }, { cloud: false, localWidgets: true }],
    [{ interactive: true, deviceWidgets: true, cloudReachable: true }, { cloud: false, localWidgets: true }],
    [{ interactive: true, deviceWidgets: false, cloudReachable: true }, { cloud: true, localWidgets: false }],
    [{ interactive: true, deviceWidgets: false, cloudReachable: false }, { cloud: false, localWidgets: false }],
  ])("%j → %j", (input, route) => {
    expect(chooseInteractiveRoute(input)).toEqual(route);
  });
});

describe("tool strategy", () => {
  const mac = (memoryGB: number) => ({ platform: "mac" as const, memoryGB, capable: true });
  it.each([
    ["nemotron-3.5-bolt-e4b", 8, "native"],
    ["gemma-4-e2b", 32, "router-pass"],
    ["own-model", 32, "native"],
    ["own-model", 8, "router-pass"],
  ] as const)("%s on %i GB → %s", (model, gb, strategy) => {
    expect(toolStrategyFor(model, mac(gb))).toBe(strategy);
  });
});

it("a private chat's settings reach nothing outside the device", () => {
  const settings = { ...defaultSettings("https://cloud.test/chat"), webSearch: true, nativeApps: true, browserAgent: true, desktopAgent: true, cloudToken: "t" };
  expect(privateChatSettings(settings)).toMatchObject({
    cloudUrl: "",
    cloudToken: "",
    webSearch: false,
    webSearchNoticeAccepted: false,
    nativeApps: false,
    browserAgent: false,
    desktopAgent: false,
    memoryEnabled: false,
    localBaseUrl: settings.localBaseUrl,
  });
});
