import { describe, expect, it } from "vitest";
import { otherListChoice } from "./voice-choice";

const callVoices = ["gmw/en-US", "gmw/en-GB-scotland"];
const readingVoices = ["awb", "kal", "slt"];

describe("one chosen voice in two lists", () => {
  it.each([
    ["automatic, on the call screen", "call", callVoices, "", null, null],
    ["a call voice, on the call screen", "call", callVoices, "gmw/en-US", { list: "call", label: "English (America) · en-us" }, null],
    ["a settings voice, on the call screen", "call", callVoices, "slt", { list: "reading", label: "American English, female (SLT)" }, { value: "slt", label: "American English, female (SLT)" }],
    ["a settings voice stored without its source, on the call screen", "call", callVoices, "rms", null, { value: "rms", label: "American English, male (RMS)" }],
    ["a call voice no longer installed, on the call screen", "call", callVoices, "gmw/gone", { list: "call", label: "Gone · en" }, null],
    ["a call voice, in the settings", "reading", readingVoices, "gmw/en-US", { list: "call", label: "English (America) · en-us" }, { value: "gmw/en-US", label: "English (America) · en-us" }],
    ["a settings voice, in the settings", "reading", readingVoices, "slt", { list: "reading", label: "x" }, null],
    ["a settings voice no longer installed, in the settings", "reading", readingVoices, "gone", null, null],
  ] as const)("%s", (_name, list, listed, stored, source, item) => {
    expect(otherListChoice(list, listed, stored, source)).toEqual(item);
  });
});
