import { describe, expect, it } from "vitest";
import { chooseChatRoute, chooseVoiceRoute, projectContextBudget, type DeviceProfile } from "./routing";

const mac = (memoryGB: number, capable = true): DeviceProfile => ({ platform: "mac", memoryGB, capable });
const small = { instructions: 2000, files: 6000 };
const large = { instructions: 4000, files: 24000 };
const gemmaRoute = {
  kind: "local", model: "gemma-4-e2b", strategy: "router-pass", contextWindow: 8192,
  cloudCardRecommended: true, cloudCardReason: "weak-device",
};
const nemotronRoute = {
  kind: "local", model: "nemotron-3.5-bolt-e4b", strategy: "native-tools", contextWindow: 65536, cloudCardRecommended: false,
};

describe("device routing", () => {
  it.each([
    [mac(7), { kind: "cloud", reason: "weak-device" }, { kind: "os-speech-cloud", reason: "weak-device" }, small],
    [mac(8), gemmaRoute, { kind: "local-llama-server", model: "gemma-4-e2b" }, small],
    [mac(15), gemmaRoute, { kind: "local-llama-server", model: "gemma-4-e2b" }, small],
    [mac(16), nemotronRoute, { kind: "local-llama-server", model: "nemotron-3.5-bolt-e4b" }, large],
    [mac(64), nemotronRoute, { kind: "local-llama-server", model: "nemotron-3.5-bolt-e4b" }, large],
    [mac(32, false), { kind: "cloud", reason: "weak-device" }, { kind: "os-speech-cloud", reason: "weak-device" }, large],
  ])("%o routes chat, voice and budgets", (profile, chat, voice, budget) => {
    expect(chooseChatRoute(profile)).toStrictEqual(chat);
    expect(chooseVoiceRoute(profile)).toStrictEqual(voice);
    expect(projectContextBudget(profile)).toStrictEqual(budget);
  });
});
