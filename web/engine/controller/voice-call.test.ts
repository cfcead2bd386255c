import { describe, expect, it } from "vitest";
import { voiceCallTitle } from "./voice-call";
import type { VoiceTurn } from "@/voice/voice-session";

const user = (text: string): VoiceTurn => ({ role: "user", text, at: 0 });
const assistant = (text: string): VoiceTurn => ({ role: "assistant", text, at: 0 });

describe("the title a call gives its chat", () => {
  it.each([
    ["more than six words keep the first six", [user("what is the weather like today in Porto")], "what is the weather like today"],
    ["a comma ending the sixth word goes", [user("what is the weather like today, in Porto")], "what is the weather like today"],
    ["a question mark ending the sixth word goes", [user("what is the weather like today? Porto")], "what is the weather like today"],
    ["a comma inside the six words stays", [user("hello, what is the weather like")], "hello, what is the weather like"],
    ["every trailing mark of the kinds named goes", [user("really?!.;:,")], "really"],
    ["fewer words are kept whole", [user("  good   morning  ")], "good morning"],
    ["the first user turn with words counts", [assistant("Hi there"), user("   "), user("plan my trip")], "plan my trip"],
    ["no user words leave no title", [assistant("Hello"), user("")], null],
    ["only marks leave no title", [user("?!")], null],
  ])("%s", (_name, turns, title) => {
    expect(voiceCallTitle(turns)).toBe(title);
  });
});
