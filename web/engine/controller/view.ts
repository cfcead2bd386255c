// The fields views read that follow from the state: the open chat, the route and chat model, the cloud
// choices, the project in scope and the question card of the open chat.

import { chooseChatRoute } from "@/models/routing";
import { factsInScope } from "@/engine/prompts/projects";
import { resolveLocalChatModel } from "@/records/controller-types";
import type { ControllerState, ControllerView } from "./store-types";

export function deriveView(s: ControllerState): ControllerView {
  const route = chooseChatRoute(s.device).kind;
  const active = s.isPrivate ? s.privateChat : (s.threads.find((t) => t.id === s.activeId) ?? null);
  const activeStored = s.isPrivate ? null : active;
  const currentProject = s.isPrivate
    ? null
    : (s.projects.find((p) => p.id === (activeStored ? activeStored.projectId : s.newChatProject)) ?? null);
  const last = active?.messages.at(-1);
  const lastIsImage = last?.madeBy !== undefined;
  let retryUsesCloud = false;
  if (!s.isPrivate && active) {
    retryUsesCloud = lastIsImage
      ? last?.imageEngine === "cloud"
      : last?.label === "cloud" || route === "cloud" || active.cloud === "cloud";
  }
  return {
    ...s,
    active,
    pendingQuestion: s.question && s.question.threadId === s.activeId ? { threadId: s.question.threadId, questions: s.question.questions } : null,
    queue: (s.activeId && s.queues[s.activeId]) || [],
    route,
    localChatModel: resolveLocalChatModel(s.device.memoryGB, s.settings.modelName),
    chatUsesCloud: !s.isPrivate && (route === "cloud" || (activeStored ? activeStored.cloud === "cloud" : s.activeId === null && s.newChatCloud)),
    retryUsesCloud,
    retryImageIsLocal: lastIsImage && last?.imageEngine !== "cloud",
    currentProject,
    chatMemory: factsInScope(s.memory, currentProject),
    assistantName: s.account.assistantName,
  };
}
