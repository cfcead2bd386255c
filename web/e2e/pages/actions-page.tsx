// A test page: the thread view with its message actions, feedback form and rating strip on a real
// controller, whose backend client talks to the cloud stand-in named in the address
// (?cloud=BASE_URL&token=TOKEN). The test loads the chat to show with `__load` and may hold the view in
// the streaming state with `__setStreaming`, or show the chat's call screen (a stand-in for it) with `__setOnCall`.

import { useState, useSyncExternalStore } from "react";
import { controllerOf, VuriStore } from "@/engine/controller/controller";
import type { Thread } from "@/records/controller-types";
import { MemoryStore } from "@/records/storage";
import { BackendClient } from "@/sync/backend-client";
import { actionSlots } from "@/ui/thread/action-slots";
import { threadSlots } from "@/ui/thread/thread-slots";
import { ThreadView } from "@/ui/thread/thread-view";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const cloudBase = params.get("cloud") ?? "";
const token = params.get("token");
const client = new BackendClient(cloudBase);
client.setAuth(token);

function makeStore(threads: Thread[]): VuriStore {
  const store = new MemoryStore();
  store.setItem("vuri:threads", JSON.stringify(threads));
  store.setItem("vuri:settings", JSON.stringify({ cloudUrl: `${cloudBase}/chat`, memoryEnabled: false }));
  const vuri = new VuriStore({ store, isDesktopShell: () => false, cloud: { ready: token !== null, client: async () => client } });
  vuri.start();
  if (threads[0]) vuri.setActiveId(threads[0].id);
  return vuri;
}

let show: (store: VuriStore) => void = () => {};
let streamingFlag: (on: boolean) => void = () => {};
let onCallFlag: (on: boolean) => void = () => {};
let current = makeStore([]);

Object.assign(window, {
  __load: (threads: Thread[]) => {
    current = makeStore(threads);
    show(current);
  },
  __setStreaming: (on: boolean) => streamingFlag(on),
  __setOnCall: (on: boolean) => onCallFlag(on),
  __state: () => current.getState(),
});

const CallScreen = () => <div data-slot="voice-call" />;

function Thread({ store, streaming, onCall }: { store: VuriStore; streaming: boolean; onCall: boolean }) {
  const view = useSyncExternalStore(store.subscribe, store.getView);
  const shown = streaming ? { ...view, streaming: true } : view;
  const vuri = controllerOf(store, onCall ? { ...shown, voiceThreadId: view.active?.id ?? null } : shown);
  const [draft, setDraft] = useState("");
  if (!vuri.active) return null;
  const slots = { ...threadSlots(actionSlots(vuri)), VoiceCallView: CallScreen };
  return (
    <ThreadView
      vuri={vuri}
      connectors={{ ready: false }}
      onOpenApps={() => {}}
      onOpenArtifacts={() => {}}
      draft={draft}
      setDraft={setDraft}
      scheduleFromChat={async () => false}
      slots={slots}
    />
  );
}

function Page() {
  const [store, setStore] = useState(current);
  const [streaming, setStreaming] = useState(false);
  const [onCall, setOnCall] = useState(false);
  show = setStore;
  streamingFlag = setStreaming;
  onCallFlag = setOnCall;
  return (
    <main className="h-screen">
      <Thread store={store} streaming={streaming} onCall={onCall} />
    </main>
  );
}

mountTestPage(<Page />, { strict: true });
