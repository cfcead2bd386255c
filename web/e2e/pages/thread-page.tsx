// A test page: the thread view on a real controller, talking to the chat server stand-in named in the
// address (?llama=BASE_URL&memory=GB). Its tools are the test's own: a write tool and a destructive tool
// that record what they were asked to do behind the real approval gate, web tools with fixed answers, a
// tool that holds its answer until the test lets it go, and the in-app question and plan tools. The
// controller's clock moves only when a tool says so, so step durations are exact.

import { useState, useSyncExternalStore } from "react";
import { CloudConsent } from "@/engine/controller/consent";
import { controllerOf, VuriStore } from "@/engine/controller/controller";
import { MemoryStore } from "@/records/storage";
import type { ToolSetFactory } from "@/engine/tools/executors";
import type { ExecutableTool } from "@/records/agent-types";
import { runGated } from "@/engine/tools/approvals";
import { parseQuestions } from "@/engine/tools/questions-and-plan";
import { ASK_USER_TOOL, findToolSpec, UPDATE_PLAN_TOOL } from "@/engine/tools/tool-catalog";
import { recordingTool } from "@/engine/testing/recording-tool";
import { Button } from "@/kit/button";
import { threadSlots } from "@/ui/thread/thread-slots";
import { ThreadView } from "@/ui/thread/thread-view";
import type { MessageActionBarProps } from "@/ui/thread/thread-slot-types";
import { HomeView } from "@/ui/home/home-view";
import { NOT_READY_CONNECTORS, NOT_READY_TASKS } from "@/ui/frame/pending-hooks";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const store = new MemoryStore();
store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: params.get("llama") ?? "", memoryEnabled: false }));
store.setItem("vuri:memoryGB", JSON.stringify(Number(params.get("memory") ?? 16)));

let clock = Date.UTC(2026, 0, 5, 9, 0, 0);
const consent = new CloudConsent(new MemoryStore(), () => clock);

const notes = recordingTool("apple_notes_create");
const mail = recordingTool("apple_mail_send");
let release: () => void = () => {};
const held = () => new Promise<string>((resolve) => (release = () => resolve("Released.")));

/** Resolves once the reply shows a running step of this tool: the call runs before the step is recorded. */
const stepShown = (name: string) =>
  new Promise<void>((resolve) => {
    const check = () => {
      const reply = vuriStore.getView().active?.messages.at(-1);
      if (!reply?.tools?.some((step) => step.name === name && step.output === undefined)) return;
      stop();
      resolve();
    };
    const stop = vuriStore.subscribe(check);
    check();
  });

const fixed = (name: string, answer: (input: Record<string, unknown>) => string): ExecutableTool => ({
  spec: findToolSpec(name)!,
  execute: async (input) => {
    const took = /take (\d+)ms/.exec(String(input.objective ?? ""));
    if (took) {
      await stepShown(name);
      clock += Number(took[1]);
    }
    return answer(input);
  },
});

const tools: ToolSetFactory = (request) => [
  ...[notes, mail].map(({ tool }) => ({
    spec: tool.spec,
    execute: (input: Record<string, unknown>) =>
      runGated(request.approval, tool.spec.name, input, async () => ({ text: String(await tool.execute(input)), failed: false })),
  })),
  fixed("web_search", () =>
    JSON.stringify({
      results: [
        { url: "https://www.example.com/guide#top", title: "Example guide" },
        { url: "https://docs.example.org/reference", title: "Reference" },
      ],
    }),
  ),
  fixed("web_fetch", () => "x".repeat(5000)),
  { spec: findToolSpec("get_current_time")!, execute: held },
  ...(request.questionsOn && request.questions
    ? [
        { spec: ASK_USER_TOOL, execute: async (input: Record<string, unknown>) => JSON.stringify(await request.questions!.ask(parseQuestions(input))) },
        { spec: UPDATE_PLAN_TOOL, execute: async () => "Plan updated." },
      ]
    : []),
];

const vuriStore = new VuriStore({ store, isDesktopShell: () => false, consent, tools, now: () => clock, timeZone: "UTC" });
vuriStore.start();

/** What the test reads and steers from outside. */
Object.assign(window, {
  __vuri: vuriStore,
  __recorded: () => ({ notes: notes.calls, mail: mail.calls }),
  __release: () => release(),
});

/** The edit and retry actions, since the real action bar belongs to another screen. */
function TestActionBar({ message, isLatestExchange, streaming, onEdit }: MessageActionBarProps) {
  if (streaming || !isLatestExchange || message.role !== "user") return null;
  return (
    <Button type="button" variant="ghost" size="xs" onClick={onEdit}>
      Edit this message
    </Button>
  );
}

const slots = threadSlots({ MessageActionBar: TestActionBar });
const connectors = NOT_READY_CONNECTORS;

/** A stand-in for the consent dialog the app shell mounts. */
function ConsentQuestion() {
  const pending = useSyncExternalStore(
    (listener) => consent.onPendingChange(listener),
    () => consent.isPending(),
  );
  if (!pending) return null;
  return (
    <div role="dialog" aria-label="Share with cloud AI?" className="fixed inset-x-0 top-4 mx-auto flex w-fit gap-2 rounded-lg border bg-background p-3">
      <Button type="button" variant="outline" onClick={() => consent.answer(false)}>
        Not now
      </Button>
      <Button type="button" onClick={() => consent.answer(true)}>
        Allow
      </Button>
    </div>
  );
}

function Page() {
  const view = useSyncExternalStore(vuriStore.subscribe, vuriStore.getView);
  const vuri = controllerOf(vuriStore, view);
  const [draft, setDraft] = useState("");
  const common = { vuri, connectors, onOpenApps: () => {}, draft, setDraft, scheduleFromChat: async () => false };
  return (
    <main className="h-screen">
      {vuri.active ? <ThreadView {...common} onOpenArtifacts={() => {}} slots={slots} /> : <HomeView {...common} tasks={NOT_READY_TASKS} onOpenTasks={() => {}} onLinkDevices={() => {}} />}
      <ConsentQuestion />
    </main>
  );
}

mountTestPage(<Page />, { strict: true });
