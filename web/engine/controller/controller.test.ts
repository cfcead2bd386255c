import { describe, expect, it, vi } from "vitest";
import { createArtifact } from "@/documents/artifacts";
import { loadCollections, STORAGE_FULL_NOTICE, VuriStore, type ControllerDeps } from "./controller";
import { MemoryStore, type KeyValueStore, type StoreFault } from "@/records/storage";
import { onThisComputer } from "@/kit/platform-words";
import { HostStore } from "@/bridge/host-store";
import { DAMAGED_MODEL_TEXT, type LocalServerResult } from "@/models/local-servers";

const CLOUD = "https://cloud.test/chat";

function storeWith(values: Record<string, unknown>, quota = Infinity): MemoryStore {
  const store = new MemoryStore(quota);
  for (const [name, value] of Object.entries(values)) {
    store.setItem(`vuri:${name}`, typeof value === "string" ? value : JSON.stringify(value));
  }
  return store;
}

function fakeServer(healthy = false) {
  return {
    isChatServerHealthy: vi.fn(async () => healthy),
    getLoadedChatModel: vi.fn(async () => null),
    startChatServer: vi.fn(async () => ({ ok: true })),
    isModelPresent: vi.fn(async () => true),
  };
}

function makeStore(store: KeyValueStore, deps: ControllerDeps = {}) {
  const local = fakeServer();
  const vuri = new VuriStore({ store, defaultCloudUrl: CLOUD, isDesktopShell: () => false, localServer: local, ...deps });
  return { vuri, local };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("loading the stored collections", () => {
  const artifact = createArtifact({ title: "Plan", kind: "markdown", content: "# Plan" }, 1);
  const thread = (title: string, messages: unknown[]) => ({ id: `thr_${title.length}${messages.length}`, title, updatedAt: 1, messages });
  const message = { id: "msg_1", role: "user", text: "hi", createdAt: 1 };

  it.each([
    ["an empty voice chat is dropped", { threads: [thread("Voice chat", [])] }, "threads", []],
    ["a voice chat with messages stays", { threads: [thread("Voice chat", [message])] }, "threads", [thread("Voice chat", [message])]],
    ["an empty new chat stays", { threads: [thread("New chat", [])] }, "threads", [thread("New chat", [])]],
    ["unreadable threads load as none", { threads: "{oops" }, "threads", []],
    ["threads that are not a list load as none", { threads: { a: 1 } }, "threads", []],
    ["invalid artifacts are dropped", { artifacts: [artifact, { id: "art_x", title: 3 }] }, "artifacts", [artifact]],
    ["memory is kept as stored", { memory: [{ id: "mem_1", text: "Lives in Porto", enabled: false }] }, "memory", [{ id: "mem_1", text: "Lives in Porto", enabled: false }]],
  ])("%s", (_name, stored, field, expected) => {
    const loaded = loadCollections(storeWith(stored), CLOUD);
    expect(loaded[field as keyof typeof loaded]).toEqual(expected);
  });

  it.each([
    ["nothing stored", undefined, { modelName: "nemotron-3.5-bolt-e4b", cloudUrl: CLOUD, memoryEnabled: true, localBaseUrl: "http://127.0.0.1:18384/v1" }],
    ["the small vision model", { modelName: "lfm3-vl-2b" }, { modelName: "gemma-4-e2b" }],
    ["the small omni model", { modelName: "lfm3-omni-2b" }, { modelName: "gemma-4-e2b" }],
    ["an unknown model", { modelName: "llama-70b" }, { modelName: "nemotron-3.5-bolt-e4b" }],
    ["an empty cloud address", { cloudUrl: "" }, { cloudUrl: CLOUD }],
    ["an own cloud address", { cloudUrl: "https://own.example/chat" }, { cloudUrl: "https://own.example/chat" }],
    ["stored switches", { webSearch: true, memoryEnabled: false, nativeApps: true }, { webSearch: true, memoryEnabled: false, nativeApps: true, approvalRules: [] }],
    ["a record that is not an object", "[1,2]", { modelName: "nemotron-3.5-bolt-e4b", webSearch: false }],
    ["an unreadable record", "{settings", { modelName: "nemotron-3.5-bolt-e4b", recentActions: [] }],
  ])("settings: %s", (_name, stored, expected) => {
    const loaded = loadCollections(storeWith(stored === undefined ? {} : { settings: stored }), CLOUD);
    expect(loaded.settings).toMatchObject(expected);
  });

  it("writes the filtered and normalised values back once started, not before", () => {
    const store = storeWith({ threads: [thread("Voice chat", [])], settings: { modelName: "lfm3-vl-2b", cloudUrl: "" } });
    const { vuri } = makeStore(store);
    expect(JSON.parse(store.getItem("vuri:threads")!)).toHaveLength(1);
    vuri.start();
    expect(JSON.parse(store.getItem("vuri:threads")!)).toEqual([]);
    expect(JSON.parse(store.getItem("vuri:settings")!)).toMatchObject({ modelName: "gemma-4-e2b", cloudUrl: CLOUD });
    expect(store.getItem("vuri:memoryGB")).toBeNull();
  });
});

describe("device, route and chat model from the memory size", () => {
  it.each([
    ["nothing stored, outside the shell", {}, false, undefined, 16, "local", "nemotron-3.5-bolt-e4b", true],
    ["a stored size, outside the shell", { memoryGB: 8 }, false, undefined, 8, "local", "gemma-4-e2b", true],
    ["a stored zero counts as none", { memoryGB: 0 }, false, undefined, 16, "local", "nemotron-3.5-bolt-e4b", true],
    ["measured 8 GB", {}, true, async (): Promise<number> => 8, 8, "local", "gemma-4-e2b", true],
    ["measured 6 GB", {}, true, async (): Promise<number> => 6, 6, "cloud", "gemma-4-e2b", false],
    ["a failed query keeps the stored size", { memoryGB: 12 }, true, async (): Promise<number> => Promise.reject("no sysinfo"), 12, "local", "gemma-4-e2b", true],
  ] as const)("%s", async (_name, stored, shell, measure, memoryGB, route, model, checks) => {
    const { vuri, local } = makeStore(storeWith(stored), {
      isDesktopShell: () => shell,
      ...(measure ? { systemMemoryGB: measure } : {}),
    });
    vuri.start();
    await settle();
    const view = vuri.getView();
    expect(view.device).toEqual({ platform: "mac", memoryGB, capable: true });
    expect(view.route).toBe(route);
    expect(view.localChatModel).toBe(model);
    expect(local.isChatServerHealthy).toHaveBeenCalledTimes(checks ? 1 : 0);
    if (route === "cloud") expect(view.chatUsesCloud).toBe(true);
    if (shell) expect(view.measuredMemory).toBe(memoryGB);
  });

  it("checks the server again when its address or the speculative switch changes, not for other settings", async () => {
    const { vuri, local } = makeStore(storeWith({}));
    vuri.start();
    await settle();
    vuri.setSettings((s) => ({ ...s, webSearch: true }));
    expect(local.isChatServerHealthy).toHaveBeenCalledTimes(1);
    vuri.setSettings((s) => ({ ...s, speculativeDecoding: true }));
    vuri.setSettings((s) => ({ ...s, localBaseUrl: "http://127.0.0.1:9/v1" }));
    await settle();
    expect(local.isChatServerHealthy).toHaveBeenCalledTimes(3);
    expect(vuri.getView().server).toBe("down");
  });
});

describe("starting the server inside the shell", () => {
  it.each([
    ["files missing", { isModelPresent: async () => false }, "missing", null],
    ["start fails", { startChatServer: async () => ({ ok: false, message: "could not start llama-server" }) }, "error", "could not start llama-server"],
    ["start works", {}, "up", null],
  ])("%s", async (_name, override, server, message) => {
    const local = { ...fakeServer(), ...override };
    const vuri = new VuriStore({
      store: storeWith({}),
      defaultCloudUrl: CLOUD,
      isDesktopShell: () => true,
      systemMemoryGB: async () => 32,
      localServer: local,
    });
    vuri.start();
    await expect.poll(() => vuri.getView().server).toBe(server);
    expect(vuri.getView().serverMsg).toBe(message);
  });
});

describe("a model file the server refuses as damaged", () => {
  const MODEL = "nemotron-3.5-bolt-e4b";
  const damagedStart = { ok: false, message: DAMAGED_MODEL_TEXT, damaged: true };

  function shellWith(local: ReturnType<typeof fakeServer> & { removeModelFiles: (id: string) => Promise<void> }) {
    let finishDownload!: () => void;
    const downloads = {
      downloadModel: vi.fn(async (_id: string, onProgress: (p: { received: number; total: number }) => void) => {
        onProgress({ received: 5, total: 10 });
        await new Promise<void>((resolve) => (finishDownload = resolve));
      }),
      cancelModelDownload: vi.fn(async () => {}),
    };
    const vuri = new VuriStore({ store: storeWith({}), defaultCloudUrl: CLOUD, isDesktopShell: () => true, systemMemoryGB: async () => 32, localServer: local, downloads, warn: () => {} });
    vuri.start();
    return { vuri, downloads, finish: () => finishDownload() };
  }

  it("is not started again, and Download again removes it, downloads it and then starts it", async () => {
    const removed: string[] = [];
    const local = {
      ...fakeServer(),
      startChatServer: vi.fn(async (): Promise<LocalServerResult> => damagedStart),
      removeModelFiles: vi.fn(async (id: string) => void removed.push(id)),
    };
    const { vuri, downloads, finish } = shellWith(local);
    await expect.poll(() => vuri.getView().server).toBe("damaged");
    expect(vuri.getView().serverMsg).toBe(DAMAGED_MODEL_TEXT);

    // Neither a new check nor a turn runs the server into the same file again.
    await vuri.checkServer(true);
    await expect(vuri.ensureLocalChatModel(MODEL)).resolves.toBe(DAMAGED_MODEL_TEXT);
    expect(local.startChatServer).toHaveBeenCalledTimes(1);
    expect(vuri.getView().server).toBe("damaged");

    local.startChatServer.mockResolvedValue({ ok: true });
    const again = vuri.downloadModelAgain(MODEL);
    // The files go before the download starts; the banner then shows the download's progress.
    await expect.poll(() => vuri.getView().downloads[MODEL]).toEqual({ received: 5, total: 10 });
    expect(removed).toEqual([MODEL]);
    expect(local.removeModelFiles.mock.invocationCallOrder[0]).toBeLessThan(downloads.downloadModel.mock.invocationCallOrder[0]);
    expect(vuri.getView().server).toBe("missing");
    finish();
    await again;
    expect(vuri.getView().server).toBe("up");
    expect(local.startChatServer).toHaveBeenCalledTimes(2);
  });

  it("keeps the damaged state and shows the removal's failure when the files can't be removed", async () => {
    const local = {
      ...fakeServer(),
      startChatServer: vi.fn(async (): Promise<LocalServerResult> => damagedStart),
      removeModelFiles: vi.fn(async () => Promise.reject("cannot remove main.gguf: Permission denied (os error 13)")),
    };
    const { vuri, downloads } = shellWith(local);
    await expect.poll(() => vuri.getView().server).toBe("damaged");
    await vuri.downloadModelAgain(MODEL);
    expect(vuri.getView().downloads[MODEL]?.error).toBe("cannot remove main.gguf: Permission denied (os error 13)");
    expect(downloads.downloadModel).not.toHaveBeenCalled();
    expect(vuri.getView().server).toBe("damaged");
  });

  it("leaves any other failure to start as an error that Try again repeats", async () => {
    const local = { ...fakeServer(), startChatServer: vi.fn(async (): Promise<LocalServerResult> => ({ ok: false, message: "could not start llama-server" })), removeModelFiles: vi.fn(async () => {}) };
    const { vuri } = shellWith(local);
    await expect.poll(() => vuri.getView().server).toBe("error");
    await vuri.checkServer(true);
    expect(local.startChatServer).toHaveBeenCalledTimes(2);
  });
});

describe("the probes before a local turn", () => {
  it("asks for the loaded model while the health probe is still out, and uses it only when healthy", async () => {
    // The health answer waits for the model probe: asked one after the other, the two would never finish.
    let modelAsked!: () => void;
    const asked = new Promise<void>((resolve) => (modelAsked = resolve));
    for (const [healthy, expected] of [
      [true, undefined],
      [false, "llama-server isn't running. Start it yourself, or open the Morvo AI app."],
    ] as const) {
      const local = {
        ...fakeServer(),
        isChatServerHealthy: vi.fn(async () => (await asked, healthy)),
        getLoadedChatModel: vi.fn(async () => (modelAsked(), "nemotron-3.5-bolt-e4b")),
      };
      const vuri = new VuriStore({ store: storeWith({}), defaultCloudUrl: CLOUD, isDesktopShell: () => false, localServer: local });
      await expect(vuri.ensureLocalChatModel("nemotron-3.5-bolt-e4b")).resolves.toBe(expected);
    }
  });
});

describe("a turn while the server is still starting", () => {
  it("joins the start on its way instead of restarting the half-loaded model", async () => {
    let finish!: (result: { ok: boolean }) => void;
    const local = { ...fakeServer(), startChatServer: vi.fn(() => new Promise<{ ok: boolean }>((resolve) => (finish = resolve))) };
    const vuri = new VuriStore({ store: storeWith({}), defaultCloudUrl: CLOUD, isDesktopShell: () => true, systemMemoryGB: async () => 32, localServer: local });
    vuri.start();
    await expect.poll(() => vuri.getView().server).toBe("starting");
    const ready = vuri.ensureLocalChatModel("nemotron-3.5-bolt-e4b");
    await settle();
    finish({ ok: true });
    await expect(ready).resolves.toBeUndefined();
    expect(local.startChatServer).toHaveBeenCalledTimes(1);
    expect(vuri.getView().server).toBe("up");
  });
});

describe("a local turn that cannot get its model ready", () => {
  function shellStore(local: ReturnType<typeof fakeServer>) {
    const vuri = new VuriStore({ store: storeWith({}), defaultCloudUrl: CLOUD, isDesktopShell: () => true, systemMemoryGB: async () => 32, localServer: local, warn: () => {} });
    vuri.start();
    return vuri;
  }

  it("ends at once on stop while the server is still starting, and the start goes on", async () => {
    let finish!: (result: { ok: boolean }) => void;
    const local = { ...fakeServer(), startChatServer: vi.fn(() => new Promise<{ ok: boolean }>((resolve) => (finish = resolve))) };
    const vuri = shellStore(local);
    await expect.poll(() => vuri.getView().server).toBe("starting");
    const sent = vuri.send("hello");
    await expect.poll(() => vuri.getView().streaming).toBe(true);
    vuri.stop();
    await expect.poll(() => vuri.getView().streaming).toBe(false);
    expect((await sent)?.text).toBe("");
    expect(vuri.getView().active!.messages.map((m) => m.text)).toEqual(["hello", ""]);
    finish({ ok: true });
    await expect.poll(() => vuri.getView().server).toBe("up");
    expect(local.startChatServer).toHaveBeenCalledTimes(1);
  });

  it("ends with the failure as the notice when the model files cannot be checked", async () => {
    const local = { ...fakeServer(), isModelPresent: vi.fn(async () => Promise.reject("default_dirs failed: no home folder")) };
    const vuri = shellStore(local);
    await settle();
    await vuri.send("hello");
    expect(vuri.getView()).toMatchObject({ streaming: false, notice: "default_dirs failed: no home folder" });
    expect(vuri.getView().active!.messages.map((m) => m.text)).toEqual(["hello", ""]);
  });
});

describe("writing to a full store", () => {
  it("tells the user, keeps the stored value whole and the change in memory", () => {
    const store = storeWith({ projects: [] }, 2_000);
    const { vuri } = makeStore(store);
    vuri.start();
    const before = store.getItem("vuri:projects");
    vuri.createProject("Garden", "x".repeat(5_000));
    expect(vuri.getView().notice).toBe(onThisComputer(STORAGE_FULL_NOTICE));
    expect(store.getItem("vuri:projects")).toBe(before);
    expect(vuri.getView().projects.map((p) => p.name)).toEqual(["Garden"]);

    vuri.setNotice(null);
    vuri.deleteProject(vuri.getView().projects[0].id);
    expect(vuri.getView().notice).toBeNull();
    expect(store.getItem("vuri:projects")).toBe("[]");
  });
});

describe("a stored value that cannot be read", () => {
  it("is left as it is at the start instead of being replaced by its empty fallback", () => {
    const store = storeWith({ threads: "[{broken", projects: [] });
    const { vuri } = makeStore(store);
    vuri.start();
    expect(vuri.getView().threads).toEqual([]);
    expect(store.getItem("vuri:threads")).toBe("[{broken");
    expect(store.getItem("vuri:projects")).toBe("[]");
  });
});

describe("writing to the host's store", () => {
  it("says a failed write in this computer's words with its folder, keeps the change and clears the notice once one gets through", async () => {
    const full: StoreFault = { cause: "full", detail: "database or disk is full", folder: "/home/u/.local/share/app", file: "" };
    const answers = [{ saved: true }, { saved: false, fault: full }, { saved: true }];
    const store = new HostStore({}, async () => answers.shift() ?? { saved: true });
    const { vuri } = makeStore(store);
    vuri.start();
    await store.whenWritten();
    vuri.createProject("Garden", "notes");
    await store.whenWritten();
    const notice = vuri.getView().notice!;
    expect(notice).toContain("/home/u/.local/share/app");
    expect(notice).toContain("is full");
    expect(notice).not.toMatch(/Mac/);
    expect(vuri.getView().projects.map((p) => p.name)).toEqual(["Garden"]);
    vuri.createProject("Kitchen", "more");
    await store.whenWritten();
    expect(vuri.getView().notice).toBeNull();
  });
});

describe("chat operations", () => {
  const threads = [
    { id: "thr_a", title: "A", updatedAt: 5, messages: [], pinned: true },
    { id: "thr_b", title: "B", updatedAt: 4, messages: [], projectId: "prj_1" },
  ];

  function opened() {
    const store = storeWith({ threads, projects: [{ id: "prj_1", name: "P", useAccountMemory: true, createdAt: 1, updatedAt: 1 }] });
    const { vuri } = makeStore(store);
    vuri.start();
    vuri.setActiveId("thr_a");
    return { vuri, store };
  }

  it("renames without touching updatedAt and ignores a blank name", () => {
    const { vuri } = opened();
    vuri.renameThread("thr_a", "  Trip  ");
    vuri.renameThread("thr_a", "   ");
    expect(vuri.getView().threads[0]).toMatchObject({ title: "Trip", updatedAt: 5 });
  });

  it("archiving the open chat closes it and unpins it; unarchiving does not reopen it", () => {
    const { vuri } = opened();
    vuri.setThreadArchived("thr_a", true);
    expect(vuri.getView().activeId).toBeNull();
    expect(vuri.getView().threads[0]).toMatchObject({ archived: true, pinned: false });
    vuri.setThreadArchived("thr_a", false);
    expect(vuri.getView().activeId).toBeNull();
  });

  it("deleting the open chat closes it", () => {
    const { vuri, store } = opened();
    vuri.deleteThreads(["thr_a"]);
    expect(vuri.getView().activeId).toBeNull();
    expect(JSON.parse(store.getItem("vuri:threads")!).map((t: { id: string }) => t.id)).toEqual(["thr_b"]);
  });

  it("queues only for an open chat and removes by id from every queue", () => {
    const { vuri } = opened();
    vuri.setActiveId(null);
    vuri.enqueue("lost");
    expect(vuri.getState().queues).toEqual({});
    vuri.setActiveId("thr_a");
    // A queued item is sent when nothing streams; keep it waiting behind a pending question.
    (vuri as unknown as { commit(p: object): void }).commit({ question: { threadId: "thr_b", questions: [], resolve: () => {} } });
    vuri.enqueue("  first  ");
    vuri.enqueue("   ");
    const queues = vuri.getState().queues;
    expect(vuri.getView().queue.map((q) => q.text)).toEqual(["first"]);
    expect(vuri.getView().queue[0].id).toMatch(/^q_[0-9a-f]{16}$/);
    vuri.removeQueued("q_unknown");
    expect(vuri.getState().queues).toBe(queues);
    vuri.removeQueued(vuri.getView().queue[0].id);
    expect(vuri.getView().queue).toEqual([]);
  });

  it("a new chat in private mode stays private", () => {
    const { vuri } = opened();
    vuri.togglePrivate();
    expect(vuri.getView()).toMatchObject({ isPrivate: true, activeId: null, active: null });
    vuri.newChat();
    expect(vuri.getView().isPrivate).toBe(true);
    vuri.setActiveId("thr_b");
    expect(vuri.getView()).toMatchObject({ isPrivate: false, activeId: "thr_b" });
    expect(vuri.getView().currentProject?.id).toBe("prj_1");
  });

  it("moves a chat into a project or out of it, and sets the new chat's project without a chat", () => {
    const { vuri } = opened();
    vuri.setChatProject("prj_1");
    expect(vuri.getView().threads[0].projectId).toBe("prj_1");
    vuri.setChatProject(null, "thr_b");
    expect(vuri.getView().threads[1]).not.toHaveProperty("projectId");
    vuri.newChat();
    vuri.setChatProject("prj_1");
    expect(vuri.getView().newChatProject).toBe("prj_1");
    expect(vuri.getView().currentProject?.id).toBe("prj_1");
  });

  it("deleting a project keeps its chats, and removes its files and facts", () => {
    const { vuri } = opened();
    vuri.addProjectFile("prj_1", { name: "a.txt", mediaType: "text/plain", text: "abc" });
    vuri.setMemory([
      { id: "mem_1", text: "project fact", enabled: true, projectId: "prj_1" },
      { id: "mem_2", text: "account fact", enabled: true },
    ]);
    vuri.newChat("prj_1");
    vuri.deleteProject("prj_1");
    const view = vuri.getView();
    expect(view.threads.map((t) => t.id)).toEqual(["thr_a", "thr_b"]);
    expect(view.threads[1]).not.toHaveProperty("projectId");
    expect(view.projectFiles).toEqual([]);
    expect(view.memory.map((f) => f.id)).toEqual(["mem_2"]);
    expect(view.newChatProject).toBeNull();
  });

  it("task threads go first, and results reach only stored threads", () => {
    const { vuri } = opened();
    const id = vuri.createTaskThread("Morning brief", "prj_1");
    expect(vuri.getView().threads[0]).toMatchObject({ id, title: "Morning brief", projectId: "prj_1", messages: [] });
    expect(vuri.deliverTaskResult("thr_gone", "x")).toBe(false);
    expect(vuri.deliverTaskResult(id, "Sunny all day")).toBe(true);
    expect(vuri.getView().threads[0].messages[0]).toMatchObject({ role: "assistant", text: "Sunny all day", label: "cloud" });
  });

  it("an artifact error becomes the notice", () => {
    const { vuri } = opened();
    expect(vuri.saveToArtifacts({ title: "", kind: "markdown", content: "x" })).toBeNull();
    expect(vuri.getView().notice).toBe("An artifact needs a title.");
    const saved = vuri.saveToArtifacts({ title: "Plan", kind: "markdown", content: "v1" });
    expect(saved && vuri.saveArtifactVersion(saved.id, "v2")).toBe(true);
    expect(vuri.getView().artifacts[0].versions.map((v) => v.content)).toEqual(["v1", "v2"]);
  });
});

describe("downloads", () => {
  it("keeps a failure, forgets a cancel, and counts a finished download", async () => {
    const results: Array<() => Promise<void>> = [
      async () => Promise.reject("disk full"),
      async () => Promise.reject("cancelled"),
      async () => undefined,
    ];
    const { vuri, local } = makeStore(storeWith({}), {
      downloads: {
        downloadModel: async (_id, onProgress) => {
          onProgress({ received: 10, total: 100 });
          await results.shift()!();
        },
        cancelModelDownload: async () => undefined,
      },
    });
    vuri.start();
    await vuri.startModelDownload("gemma-4-e2b");
    expect(vuri.getView().downloads["gemma-4-e2b"]).toEqual({ received: 10, total: 100, error: "disk full" });
    await vuri.startModelDownload("gemma-4-e2b");
    expect(vuri.getView().downloads).toEqual({});
    const checksBefore = local.isChatServerHealthy.mock.calls.length;
    await vuri.startModelDownload("gemma-4-e2b");
    expect(vuri.getView().downloads).toEqual({});
    expect(vuri.getView().modelsVersion).toBe(1);
    expect(local.isChatServerHealthy.mock.calls.length).toBe(checksBefore + 1);
  });
});
