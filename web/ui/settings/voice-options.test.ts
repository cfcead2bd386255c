import { describe, expect, it } from "vitest";
import { AUTOMATIC_VOICE, shownVoice, voiceOptions } from "./voice-options";

// As the web view on Linux lists them: no voice URI, a bare id as the name.
const linux = ["awb", "kal", "rms", "slt"].map((name) => ({ voiceURI: "", name }));
const browser = [
  { voiceURI: "urn:voice:ava", name: "Ava" },
  { voiceURI: "urn:voice:tom", name: "Tom" },
];

describe("the Voice select", () => {
  it("gives every voice its own value, its URI when it has one and else its name, with readable names", () => {
    expect(voiceOptions(linux)).toEqual([
      { value: "awb", label: "Scottish English, male (AWB)" },
      { value: "kal", label: "American English, male (KAL)" },
      { value: "rms", label: "American English, male (RMS)" },
      { value: "slt", label: "American English, female (SLT)" },
    ]);
    expect(voiceOptions(browser).map((o) => o.value)).toEqual(["urn:voice:ava", "urn:voice:tom"]);
  });

  it("lists a voice reported twice once", () => {
    expect(voiceOptions([...linux, linux[0]]).map((o) => o.value)).toEqual(["awb", "kal", "rms", "slt"]);
  });

  it.each([
    ["nothing stored", linux, "", AUTOMATIC_VOICE],
    ["a voice no longer installed", linux, "urn:voice:gone", AUTOMATIC_VOICE],
    ["a voice stored by name", linux, "slt", "slt"],
    ["a voice stored by URI", browser, "urn:voice:tom", "urn:voice:tom"],
    ["a browser voice stored by its name", browser, "Tom", "urn:voice:tom"],
  ])("%s shows one item", (_name, voices, stored, shown) => {
    expect(shownVoice(voices, stored)).toBe(shown);
  });
});
