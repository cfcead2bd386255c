// Image requests through the controller, against the cloud stand-in over HTTP. The blob store is the
// browser's and is tested in Chromium; here a recording store stands in for it.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { CloudConsent } from "@/engine/controller/consent";
import { VuriStore, type AccountLink, type ControllerDeps } from "@/engine/controller/controller";
import { MemoryStore } from "@/records/storage";
import { postJson, startCloud, type StandIn } from "@/engine/testing/stand-in";
import {
  CLOUD_IMAGES_CONSENT_NOTICE,
  CLOUD_IMAGES_NOT_SET_UP_NOTICE,
  generateImage,
  IMAGE_NOT_SAVED_NOTICE,
  SIGN_IN_FOR_IMAGES_NOTICE,
  type ImageContext,
  type ImageServices,
  type ImageState,
} from "./generate-image";
import { CloudImageError, cloudImageBase, requestCloudImage } from "./images";
import { onThisComputer } from "@/kit/platform-words";

let cloud: StandIn & { token: string };

// Starting the stand-in can take a while on a loaded machine.
beforeAll(async () => {
  cloud = await startCloud();
}, 30_000);
afterAll(async () => {
  await cloud?.stop();
});
beforeEach(async () => {
  await fetch(`${cloud.origin}/test/requests`, { method: "DELETE" });
});

const imageRequests = async () =>
  ((await (await fetch(`${cloud.origin}/test/requests?path=/image`)).json()) as { body: unknown }[]).map((r) => r.body);
const scriptImage = (answer: { status?: number; body?: unknown; delayMs?: number }) => postJson(`${cloud.origin}/test/image`, answer);

/** A blob store that keeps pictures in a list; `failing` makes every database write fail. */
function recordingBlobs(failing = false) {
  const stored: { id: string; dataUrl: string }[] = [];
  const storeBlob: ImageServices["storeBlob"] = (dataUrl) => {
    const id = `blob_${stored.length + 1}`;
    stored.push({ id, dataUrl });
    return { id, saved: Promise.resolve(!failing) };
  };
  return { stored, storeBlob };
}

const signedIn = (): AccountLink => ({ enabled: true, signedIn: true, assistantName: null, getToken: async () => cloud.token });

function controller(deps: ControllerDeps = {}, settings: Record<string, unknown> = {}) {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ cloudUrl: `${cloud.origin}/chat/`, ...settings }));
  const consent = new CloudConsent(new MemoryStore());
  consent.grant();
  const blobs = recordingBlobs();
  const vuri = new VuriStore({ isDesktopShell: () => false, account: signedIn(), consent, images: { storeBlob: blobs.storeBlob }, ...deps, store });
  vuri.start();
  return { vuri, blobs };
}

const lastReply = (vuri: VuriStore) => vuri.getView().active?.messages.at(-1);

describe("cloud images through the controller", () => {
  it("makes a picture, stores it once and shows it from its blob id in a chat named after the prompt", async () => {
    const { vuri, blobs } = controller();
    const prompt = "  A lighthouse on a cliff at dusk, painted in thick oil strokes  ";
    await vuri.generateImage(prompt, { engine: "cloud" });

    expect(await imageRequests()).toEqual([{ prompt: prompt.trim() }]);
    expect(blobs.stored).toHaveLength(1);
    expect(blobs.stored[0].dataUrl).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    const view = vuri.getView();
    expect(view.active?.title).toBe("A lighthouse on a cliff at dusk, painted");
    expect(view.active?.messages).toEqual([
      { id: expect.stringMatching(/^msg_/), role: "user", text: prompt.trim(), createdAt: expect.any(Number) },
      {
        id: expect.stringMatching(/^msg_/),
        role: "assistant",
        text: "",
        createdAt: expect.any(Number),
        label: "cloud",
        madeBy: "Zovi Vedoz",
        imageEngine: "cloud",
        images: [blobs.stored[0].id],
      },
    ]);
    expect(view.streaming).toBe(false);
    expect(view.notice).toBeNull();
  });

  it.each([
    ["an empty image", { body: { image: "" } }, "The image service returned no image."],
    ["502 with a JSON error", { status: 502, body: { error: "busy" } }, "busy"],
    ["502 that is not JSON", { status: 502, body: "<html>Bad gateway</html>" }, "The image request failed (502)."],
    ["200 that is not JSON", { status: 200, body: "not json" }, "The image service sent something unexpected."],
  ])("turns %s into the reply's reason", async (_what, answer, reason) => {
    const { vuri, blobs } = controller();
    await scriptImage(answer);
    await vuri.generateImage("a red kite", { engine: "cloud" });
    expect(lastReply(vuri)).toMatchObject({ text: `Couldn't create the image. ${reason}`, images: [] });
    expect(blobs.stored).toEqual([]);
    expect(vuri.getView().streaming).toBe(false);
  });

  it("ends a stopped request with Stopped.", async () => {
    const { vuri, blobs } = controller();
    await scriptImage({ delayMs: 20_000 });
    const running = vuri.generateImage("a slow picture", { engine: "cloud" });
    await expect.poll(imageRequests, { timeout: 10_000 }).toHaveLength(1);
    expect(vuri.getView().streaming).toBe(true);
    vuri.stop();
    await running;
    expect(lastReply(vuri)?.text).toBe("Couldn't create the image. Stopped.");
    expect(blobs.stored).toEqual([]);
    expect(vuri.getView().streaming).toBe(false);
  });

  it.each([
    ["no cloud URL", { defaultCloudUrl: "" }, { cloudUrl: "" }, CLOUD_IMAGES_NOT_SET_UP_NOTICE],
    ["an account that is on but signed out", { account: { ...signedIn(), signedIn: false } }, {}, SIGN_IN_FOR_IMAGES_NOTICE],
    ["consent refused", { consent: { require: async () => false } }, {}, CLOUD_IMAGES_CONSENT_NOTICE],
  ])("refuses with %s, sending nothing and storing no chat", async (_what, deps, settings, notice) => {
    const { vuri } = controller(deps as ControllerDeps, settings);
    await vuri.generateImage("a kite", { engine: "cloud" });
    expect(vuri.getView().notice).toBe(notice);
    expect(vuri.getView().threads).toEqual([]);
    expect(await imageRequests()).toEqual([]);
  });

  it("does nothing for a blank prompt or in private mode", async () => {
    const { vuri } = controller();
    await vuri.generateImage("   ", { engine: "cloud" });
    vuri.togglePrivate();
    await vuri.generateImage("a private picture", { engine: "cloud" });
    expect(vuri.getView().threads).toEqual([]);
    expect(vuri.getView().active).toBeNull();
    expect(await imageRequests()).toEqual([]);
  });

  it("redoes an image reply in place through retry", async () => {
    const { vuri, blobs } = controller();
    await vuri.generateImage("first try", { engine: "cloud" });
    await vuri.retry();
    const messages = vuri.getView().active!.messages;
    expect(messages.map((m) => [m.role, m.text, m.images])).toEqual([
      ["user", "first try", undefined],
      ["assistant", "", [blobs.stored[1].id]],
    ]);
    expect(await imageRequests()).toEqual([{ prompt: "first try" }, { prompt: "first try" }]);
  });

  it("tells the user when the picture could not be kept on this device", async () => {
    const { vuri } = controller({ images: { storeBlob: recordingBlobs(true).storeBlob } });
    await vuri.generateImage("a fragile picture", { engine: "cloud" });
    expect(lastReply(vuri)?.images).toHaveLength(1);
    expect(vuri.getView().notice).toBe(onThisComputer(IMAGE_NOT_SAVED_NOTICE));
  });
});

describe("requestCloudImage", () => {
  it("sends the prompt and the input picture with the bearer token to the image route beside the chat route", async () => {
    const image = "data:image/png;base64,iVBORw0KGgo=";
    const seen: { url: string; headers: Record<string, string> }[] = [];
    const recording: typeof fetch = (input, init) => {
      seen.push({ url: String(input), headers: init?.headers as Record<string, string> });
      return fetch(input, init);
    };
    const answer = await requestCloudImage({ cloudUrl: ` ${cloud.origin}/chat/ `, token: cloud.token, prompt: "edit this", image, fetch: recording });
    expect(answer).toEqual({ base64: expect.stringMatching(/^iVBORw0KGgo/), mediaType: "image/png" });
    expect(seen).toEqual([
      { url: `${cloud.origin}/image`, headers: { "content-type": "application/json", authorization: `Bearer ${cloud.token}` } },
    ]);
    expect(await imageRequests()).toEqual([{ prompt: "edit this", image }]);
  });

  it.each([
    ["https://cloud.example/chat", "https://cloud.example"],
    ["https://cloud.example/chat/", "https://cloud.example"],
    ["  https://cloud.example/api/chat  ", "https://cloud.example/api"],
    ["https://cloud.example///", "https://cloud.example"],
    ["https://cloud.example/chat//", "https://cloud.example/chat"],
    ["https://cloud.example/chatroom", "https://cloud.example/chatroom"],
  ])("takes the image base of %s as %s", (url, base) => {
    expect(cloudImageBase(url)).toBe(base);
  });

  it.each([
    ["no cloud URL", { cloudUrl: " ", token: "t" }, "Cloud images aren't set up in this build."],
    ["no token", { cloudUrl: "https://cloud.example/chat", token: null }, "Sign in to make images in the cloud."],
  ])("refuses %s before sending", async (_what, given, message) => {
    const error = await requestCloudImage({ ...given, prompt: "x", fetch: () => Promise.reject(new Error("sent")) }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CloudImageError);
    expect(error).toMatchObject({ name: "CloudImageError", message });
  });
});

describe("generateImage while a handoff reply runs", () => {
  it("shows the busy notice and starts nothing", async () => {
    let state: ImageState = {
      streaming: false,
      isPrivate: false,
      handoffRunning: "req_1",
      settings: { cloudUrl: `${cloud.origin}/chat` },
      account: { enabled: false, signedIn: false },
      activeId: null,
      threads: [],
      newChatProject: null,
      notice: null,
    };
    const ctx: ImageContext = {
      getState: () => state,
      commit: (patch) => (state = { ...state, ...patch }),
      setAbort: () => expect.unreachable("no request may start"),
      getAbort: () => null,
      getToken: async () => cloud.token,
      requireConsent: async () => true,
      now: () => 1,
      handoffBusyNotice: "busy with the phone",
    };
    await generateImage(ctx, "a picture", { engine: "cloud" });
    expect(state.notice).toBe("busy with the phone");
    expect(state.threads).toEqual([]);
    expect(await imageRequests()).toEqual([]);
  });
});
