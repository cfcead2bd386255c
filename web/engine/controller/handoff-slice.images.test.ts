// Image requests from the phone and the dispatcher's conditions, with the image server, blob store and
// canvas replaced (their own tests cover them; here it is what the runner makes of their answers).
import { describe, expect, it, vi } from "vitest";
import { IMAGE_MODEL, missingModelSentence, type ImageServices } from "@/engine/images/generate-image";
import { PHONE_IMAGE_TOO_LARGE } from "@/engine/controller/handoff";
import { catalogEntry } from "@/models/catalog";
import { defaultSettings, type Message, type Thread } from "@/records/controller-types";
import { VuriStore } from "./controller";
import { mayAnswerHandoffs } from "./handoff-slice";
import { MemoryStore } from "@/records/storage";

const PROMPT = "A lighthouse on a cliff at dawn, painted in watercolour with soft light";

function imageRequest(title = "New chat"): Thread {
  const messages: Message[] = [
    { id: "msg_u", role: "user", text: PROMPT, createdAt: 1 },
    { id: "msg_r", role: "assistant", text: "", createdAt: 2, handoff: { status: "waiting", kind: "image", requestedAt: 1 } },
  ];
  return { id: "thr_1", title, updatedAt: 1, messages };
}

function controller(services: Partial<ImageServices>, copy: (url: string) => Promise<string>, thread = imageRequest()) {
  const store = new MemoryStore();
  store.setItem("vuri:threads", JSON.stringify([thread]));
  const calls: string[] = [];
  const vuri = new VuriStore({
    store,
    isDesktopShell: () => false,
    loadDeviceId: async () => "mac-id",
    images: services,
    phoneImageCopy: async (url) => {
      calls.push(`copy ${url}`);
      return copy(url);
    },
  });
  vuri.start();
  const reply = () => vuri.getState().threads[0].messages[1];
  const finished = () => vi.waitFor(() => expect(["done", "failed"]).toContain((reply().handoff as { status: string }).status), { timeout: 5_000 });
  return { vuri, reply, finished, calls };
}

const working = (overrides: Partial<ImageServices> = {}): Partial<ImageServices> => ({
  isModelPresent: async () => true,
  startImageServer: async () => ({ ok: true }),
  generateLocalImage: async () => "data:image/png;base64,FULL",
  storeBlob: () => ({ id: "blob_1", saved: Promise.resolve(true) }),
  ...overrides,
});

describe("an image request from the phone", () => {
  it("makes the picture, keeps it here, sends the small copy and names the chat", async () => {
    const generated: string[] = [];
    const { vuri, reply, finished, calls } = controller(
      working({ generateLocalImage: async (prompt) => (generated.push(prompt), "data:image/png;base64,FULL") }),
      async () => "data:image/jpeg;base64,SMALL",
    );
    await finished();
    expect(generated).toEqual([PROMPT]);
    expect(calls).toEqual(["copy data:image/png;base64,FULL"]);
    expect(reply()).toMatchObject({
      text: "",
      images: ["blob_1"],
      imageData: ["data:image/jpeg;base64,SMALL"],
      madeBy: catalogEntry(IMAGE_MODEL)!.displayName,
      label: "on-device",
      handoff: { status: "done", kind: "image", finishedAt: expect.any(Number), startedAt: expect.any(Number) },
    });
    const state = vuri.getState();
    expect(state.threads[0].title).toBe(PROMPT.slice(0, 40));
    expect(state).toMatchObject({ server: "down", startedModel: null, startedSpeculative: null, handoffRunning: null });
  });

  it("keeps a chat's own title", async () => {
    const { vuri, finished } = controller(working(), async () => "data:image/jpeg;base64,S", imageRequest("Lighthouses"));
    await finished();
    expect(vuri.getState().threads[0].title).toBe("Lighthouses");
  });

  it.each([
    ["the image model isn't downloaded", working({ isModelPresent: async () => false }), missingModelSentence(IMAGE_MODEL)],
    ["the image server doesn't start", working({ startImageServer: async () => ({ ok: false, message: "sd-server exited (1)" }) }), "sd-server exited (1)"],
    ["the picture can't be made", working({ generateLocalImage: async () => Promise.reject(new Error("out of memory")) }), "out of memory"],
  ])("fails when %s", async (_name, services, error) => {
    const { vuri, reply, finished } = controller(services, async () => "unused");
    await finished();
    expect(reply()).toMatchObject({ text: "", handoff: { status: "failed", error, finishedAt: expect.any(Number) } });
    expect(reply()).not.toHaveProperty("images");
    expect(vuri.getState().handoffRunning).toBeNull();
  });

  it("fails with the size sentence when no copy fits, with the picture kept on this Mac", async () => {
    const stored: string[] = [];
    const { reply, finished } = controller(working({ storeBlob: (url) => (stored.push(url), { id: "blob_2", saved: Promise.resolve(true) }) }), () =>
      Promise.reject(new Error(PHONE_IMAGE_TOO_LARGE)),
    );
    await finished();
    expect(reply()).toMatchObject({ handoff: { status: "failed", error: PHONE_IMAGE_TOO_LARGE } });
    expect(stored).toEqual(["data:image/png;base64,FULL"]);
  });
});

describe("when the dispatcher may start a request", () => {
  const ready = { deviceId: "mac-id", settings: defaultSettings(""), handoffRunning: null, streaming: false, voiceThreadId: null };
  it.each([
    ["everything idle", {}, false, true],
    ["answering switched on explicitly", { settings: { ...defaultSettings(""), answerHandoffs: true } }, false, true],
    ["this device's id not known", { deviceId: undefined }, false, false],
    ["answering switched off", { settings: { ...defaultSettings(""), answerHandoffs: false } }, false, false],
    ["a reply to the phone running", { handoffRunning: "msg_x" }, false, false],
    ["a chat turn or image request streaming", { streaming: true }, false, false],
    ["a queued turn about to start", {}, true, false],
    ["a voice call running", { voiceThreadId: "thr_v" }, false, false],
  ])("%s", (_name, change, launching, expected) => {
    expect(mayAnswerHandoffs({ ...ready, ...change }, launching)).toBe(expected);
  });

  it("takes nothing while this device's id can't be read", async () => {
    const store = new MemoryStore();
    store.setItem("vuri:threads", JSON.stringify([imageRequest()]));
    const services = working();
    const present = vi.fn(services.isModelPresent!);
    const vuri = new VuriStore({ store, isDesktopShell: () => false, loadDeviceId: () => Promise.reject(new Error("no keychain")), images: { ...services, isModelPresent: present } });
    vuri.start();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(present).not.toHaveBeenCalled();
    expect(vuri.getState().threads[0].messages[1].handoff).toMatchObject({ status: "waiting" });
  });
});
