// Which model serves this Mac's chat and voice, and how much project context fits, from its memory alone.
import { MODEL_CATALOG } from "./catalog";

export interface DeviceProfile {
  platform: "mac" | "iphone";
  /** Physical memory in whole gibibytes. */
  memoryGB: number;
  capable: boolean;
}

export type ChatRoute =
  | { kind: "cloud"; reason: "weak-device" }
  | {
      kind: "local";
      model: string;
      strategy: "native-tools" | "router-pass";
      contextWindow: number;
      cloudCardRecommended: boolean;
      cloudCardReason?: "weak-device";
    };

export type VoiceRoute =
  | { kind: "os-speech-cloud"; reason: "weak-device" }
  | { kind: "local-llama-server"; model: string };

export interface ProjectContextBudget {
  /** Characters of a project's instructions packed into the system prompt. */
  instructions: number;
  /** Characters of a project's files' text packed into the system prompt. */
  files: number;
}

const LARGE_MODEL = "nemotron-3.5-bolt-e4b";
const SMALL_MODEL = "gemma-4-e2b";

const tooWeak = (profile: DeviceProfile) => !profile.capable || profile.memoryGB < 8;
const roomy = (profile: DeviceProfile) => profile.memoryGB >= 16;

export function chooseChatRoute(profile: DeviceProfile): ChatRoute {
  if (tooWeak(profile)) return { kind: "cloud", reason: "weak-device" };
  const route = (model: string, strategy: "native-tools" | "router-pass", cloudCard: boolean): ChatRoute => ({
    kind: "local",
    model,
    strategy,
    contextWindow: MODEL_CATALOG[model].contextWindow,
    cloudCardRecommended: cloudCard,
    ...(cloudCard ? { cloudCardReason: "weak-device" as const } : {}),
  });
  return roomy(profile) ? route(LARGE_MODEL, "native-tools", false) : route(SMALL_MODEL, "router-pass", true);
}

export function chooseVoiceRoute(profile: DeviceProfile): VoiceRoute {
  if (tooWeak(profile)) return { kind: "os-speech-cloud", reason: "weak-device" };
  return { kind: "local-llama-server", model: roomy(profile) ? LARGE_MODEL : SMALL_MODEL };
}

export function projectContextBudget(profile: DeviceProfile): ProjectContextBudget {
  return roomy(profile) ? { instructions: 4000, files: 24000 } : { instructions: 2000, files: 6000 };
}
