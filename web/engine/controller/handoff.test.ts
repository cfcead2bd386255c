import { describe, expect, it } from "vitest";
import type { Message, Thread } from "@/records/controller-types";
import {
  HANDOFF_STALE_MS,
  IMAGE_UNREADABLE,
  MAX_PHONE_IMAGE_CHARS,
  PHONE_IMAGE_TOO_LARGE,
  handoffStatusText,
  pendingHandoffs,
  phoneImageCopy,
  resetStuckHandoffs,
  type Handoff,
  type ImageCodec,
} from "./handoff";

const user = (id: string, text = "question"): Message => ({ id, role: "user", text, createdAt: 1 });
const reply = (id: string, handoff: Partial<Handoff> | undefined, text = ""): Message => ({
  id,
  role: "assistant",
  text,
  createdAt: 2,
  ...(handoff ? { handoff: { status: "waiting", requestedAt: 100, ...handoff } } : {}),
});
const thread = (id: string, messages: Message[]): Thread => ({ id, title: "New chat", updatedAt: 1, messages });

describe("the queue of requests this Mac may take", () => {
  const ME = "mac-1";
  it.each([
    ["one aimed at this Mac", [thread("t", [user("u"), reply("r", { targetDeviceId: ME })])], ["r"]],
    ["one without a target", [thread("t", [user("u"), reply("r", {})])], ["r"]],
    ["one aimed at another device", [thread("t", [user("u"), reply("r", { targetDeviceId: "phone-2" })])], []],
    ["a reply not preceded by a user message", [thread("t", [reply("a", { status: "done" }, "x"), reply("r", {})])], []],
    ["a reply that opens its thread", [thread("t", [reply("r", {})])], []],
    ["working, done, failed and cancelled replies", (["working", "done", "failed", "cancelled"] as const).map((status, i) => thread(`t${i}`, [user(`u${i}`), reply(`r${i}`, { status })])), []],
    ["a user message carrying a handoff", [thread("t", [user("u0"), { ...user("u"), handoff: { status: "waiting", requestedAt: 1 } }])], []],
    ["an assistant message without a handoff", [thread("t", [user("u"), reply("r", undefined)])], []],
    [
      "two requests, oldest first across threads",
      [thread("t1", [user("u1"), reply("late", { requestedAt: 200 })]), thread("t2", [user("u2"), reply("early", { requestedAt: 50 })])],
      ["early", "late"],
    ],
    [
      "equal times in thread and message order",
      [thread("t1", [user("u1"), reply("a", { requestedAt: 7 }), user("u2"), reply("b", { requestedAt: 7 })]), thread("t2", [user("u3"), reply("c", { requestedAt: 7 })])],
      ["a", "b", "c"],
    ],
  ])("%s", (_name, threads, expected) => {
    expect(pendingHandoffs(threads as Thread[], ME).map((e) => e.replyId)).toEqual(expected);
  });

  it("takes any target when this device's id isn't given", () => {
    expect(pendingHandoffs([thread("t", [user("u"), reply("r", { targetDeviceId: "phone-2" })])]).map((e) => e.replyId)).toEqual(["r"]);
  });

  it("hands the entry its thread, kind, request and the history before it", () => {
    const earlier = [user("u0", "hi"), reply("r0", undefined, "hello")];
    const [entry] = pendingHandoffs([thread("t", [...earlier, user("u1", "draw a cat"), reply("r1", { kind: "image" })])], ME);
    expect(entry).toEqual({ threadId: "t", replyId: "r1", kind: "image", user: user("u1", "draw a cat"), history: earlier });
  });
});

describe("requests left half done at load", () => {
  const NOW = 1_000_000;
  const working = (id: string, startedAt: number | undefined) =>
    reply(id, { status: "working", kind: "chat", ...(startedAt === undefined ? {} : { startedAt }) }, "half an ans");
  it.each([
    ["this Mac's own reply, just started", working("mine", NOW - 1), "mine", true],
    ["another Mac's reply, just started", working("theirs", NOW - 1_000), "mine", false],
    ["another Mac's reply at exactly the stale age", working("theirs", NOW - HANDOFF_STALE_MS), null, false],
    ["another Mac's reply one millisecond past it", working("theirs", NOW - HANDOFF_STALE_MS - 1), null, true],
    ["a working reply without a start time", working("theirs", undefined), null, true],
  ])("%s", (_name, message, ownReply, reset) => {
    const threads = [thread("t", [user("u"), message])];
    const result = resetStuckHandoffs(threads, { ownReply, now: NOW });
    if (!reset) {
      expect(result).toBe(threads);
      return;
    }
    expect(result[0].messages[0]).toBe(threads[0].messages[0]);
    expect(result[0].messages[1]).toEqual({ id: message.id, role: "assistant", text: "", createdAt: 2, handoff: { status: "waiting", kind: "chat", requestedAt: 100 } });
  });

  it("leaves waiting, done and failed replies and answers the same array", () => {
    const threads = [thread("t", [user("u"), reply("a", {}), reply("b", { status: "done" }, "x"), reply("c", { status: "failed", error: "e" })])];
    expect(resetStuckHandoffs(threads, { ownReply: "a", now: NOW })).toBe(threads);
  });

  it("keeps untouched threads as they were", () => {
    const other = thread("t2", [user("u2")]);
    const result = resetStuckHandoffs([thread("t1", [user("u"), working("mine", NOW)]), other], { ownReply: "mine", now: NOW });
    expect(result[1]).toBe(other);
  });
});

describe("the status lines", () => {
  const at = (handoff: Partial<Handoff>, now = 100) => handoffStatusText({ requestedAt: 100, ...handoff }, now);
  it.each([
    ["waiting, chat", { status: "waiting" }, 100, "Sent to your Mac…"],
    ["waiting, image", { status: "waiting", kind: "image" }, 100, "Sent to your Mac to make the image…"],
    ["waiting exactly 2 minutes", { status: "waiting" }, 100 + HANDOFF_STALE_MS, "Sent to your Mac…"],
    ["waiting 2 minutes and 1 ms", { status: "waiting" }, 101 + HANDOFF_STALE_MS, "Waiting for your Mac. Open Morvo AI on your Mac to answer this."],
    ["waiting long, image", { status: "waiting", kind: "image" }, 101 + HANDOFF_STALE_MS, "Waiting for your Mac. Open Morvo AI on your Mac to answer this."],
    ["working, image", { status: "working", kind: "image" }, 100, "Your Mac is making the image…"],
    ["working, chat", { status: "working", kind: "chat" }, 100, "Your Mac is writing the reply…"],
    ["failed with an error", { status: "failed", error: "The model gave no reply." }, 100, "Your Mac couldn't do this: The model gave no reply."],
    ["failed without an error", { status: "failed" }, 100, "Your Mac couldn't do this."],
    ["cancelled", { status: "cancelled" }, 100, "Cancelled."],
    ["done", { status: "done" }, 100, "On your Mac"],
  ] as const)("%s", (_name, handoff, now, line) => {
    expect(at(handoff as Partial<Handoff>, now)).toBe(line);
  });

  it.each([
    [{ status: "waiting" }, 101 + HANDOFF_STALE_MS, "Waiting for this Mac. Open Morvo AI on this Mac to answer this."],
    [{ status: "waiting", kind: "image" }, 100, "Sent to this Mac to make the image…"],
    [{ status: "failed", error: "boom" }, 100, "This Mac couldn't do this: boom"],
    [{ status: "working" }, 100, "This Mac is writing the reply…"],
  ] as const)("on this Mac: %o", (handoff, now, line) => {
    expect(handoffStatusText({ requestedAt: 100, ...handoff }, now, "this Mac")).toBe(line);
  });

  it("says nothing for a record that isn't one", () => {
    expect([null, "waiting", { status: "odd" }].map((h) => handoffStatusText(h, 0))).toEqual(["", "", ""]);
  });
});

/** A codec whose JPEG length is width × height × quality × the given factor, recording each encode. */
function fakeCodec(width: number, height: number, charsPerPixel: number) {
  const encodes: [number, number, number][] = [];
  const codec: ImageCodec = {
    load: async () => ({ picture: "pic", width, height }),
    encodeJpeg: (_picture, w, h, q) => {
      encodes.push([w, h, q]);
      return "x".repeat(Math.ceil(w * h * q * charsPerPixel));
    },
  };
  return { codec, encodes };
}

describe("the copy of an image sent back to the phone", () => {
  it("answers the first quality that fits at 768 pixels, keeping the aspect", async () => {
    // 768 × 512 at 0.85 is 334,234 pixels-worth: fits at the first quality.
    const { codec, encodes } = fakeCodec(1536, 1024, 1);
    const copy = await phoneImageCopy("data:image/png;base64,AAAA", 768, codec);
    expect(encodes).toEqual([[768, 512, 0.85]]);
    expect(copy.length).toBeLessThanOrEqual(MAX_PHONE_IMAGE_CHARS);
  });

  it("never enlarges a small picture", async () => {
    const { codec, encodes } = fakeCodec(300, 201, 1);
    await phoneImageCopy("data:,", 768, codec);
    expect(encodes).toEqual([[300, 201, 0.85]]);
  });

  it("goes down in quality, then in size: 768, 576, 432, 324, 243, 182", async () => {
    const { codec, encodes } = fakeCodec(1024, 1024, 100);
    await expect(phoneImageCopy("data:,", 768, codec)).rejects.toThrow(PHONE_IMAGE_TOO_LARGE);
    expect(encodes.map(([w]) => w)).toEqual([768, 768, 768, 576, 576, 576, 432, 432, 432, 324, 324, 324, 243, 243, 243, 182, 182, 182]);
    expect(encodes.slice(0, 3).map(([, , q]) => q)).toEqual([0.85, 0.75, 0.6]);
  });

  it("stops at the first size and quality under the limit", async () => {
    // 576² × 0.75 × 1.6 = 398,131 characters: the second size at the second quality.
    const { codec, encodes } = fakeCodec(2000, 2000, 1.6);
    const copy = await phoneImageCopy("data:,", 768, codec);
    expect(encodes.at(-1)).toEqual([576, 576, 0.75]);
    expect(copy.length).toBe(Math.ceil(576 * 576 * 0.75 * 1.6));
  });

  it("rounds the shorter side to whole pixels", async () => {
    const { codec, encodes } = fakeCodec(1000, 333, 0.1);
    await phoneImageCopy("data:,", 768, codec);
    expect(encodes).toEqual([[768, 256, 0.85]]);
  });

  it.each([
    ["a picture that doesn't decode", { load: () => Promise.reject(new Error("decode")), encodeJpeg: () => "" }],
    ["a picture without size", { load: async () => ({ picture: null, width: 0, height: 0 }), encodeJpeg: () => "" }],
  ])("%s fails with the unreadable sentence", async (_name, codec) => {
    await expect(phoneImageCopy("data:,", 768, codec as ImageCodec)).rejects.toThrow(IMAGE_UNREADABLE);
  });
});
