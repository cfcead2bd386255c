// An image request handed over from the phone, answered in the real window: the scripted phone signs in to
// the cloud stand-in on the same account, trusts the Mac once it has registered and writes the request;
// the app (signed in through its own screens, trusting the phone) makes the picture with the image server
// stand-in of a development root, keeps it in its blob store and sends back the canvas's JPEG copy, which
// the phone reads.
import { AuthClient, memoryStorage } from "@/sync/backend-auth";
import { BackendClient } from "@/sync/backend-client";
import { createDeviceKey } from "@/sync/device-key";
import { PhonePeer, type WrittenRequest } from "@/sync/testing/phone-peer";
import { MAX_PHONE_IMAGE_CHARS } from "@/engine/controller/handoff";
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, until } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

const PROMPT = "A lighthouse on a cliff at dawn";

/** The page's side: sign in, trust the phone, and wait until this Mac has answered the request. */
async function journey(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, signIn } = kit;
  localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
  // The phone was linked earlier: its key is in this computer's trust store.
  localStorage.setItem("vuri:trustedDevices", JSON.stringify({ [data.phone.deviceId]: data.phone.publicKey }));
  await signIn(data.email, data.cloud);
  await report({ step: "signed-in" });
  const reply = await kit.waitForAsync(
    async () => {
      const threads = (await kit.stored("vuri:threads")) ?? [];
      for (const thread of threads) {
        for (const message of thread.messages) {
          if (message.handoff?.kind === "image" && ["done", "failed"].includes(message.handoff.status)) return { thread, message };
        }
      }
      return null;
    },
    "the answered image request",
    120_000,
  );
  const { thread, message } = reply;
  await report({
    step: "answered",
    title: thread.title,
    status: message.handoff.status,
    error: message.handoff.error ?? null,
    images: message.images?.length ?? 0,
    madeBy: message.madeBy ?? null,
  });
  // The reply's last write reaches the phone with the next passes.
  await new Promise((resolve) => setTimeout(resolve, data.lingerMs));
}

/** Width and height from a JPEG's first start-of-frame segment. */
function jpegSize(bytes: Buffer): { width: number; height: number } {
  let at = 2;
  while (at < bytes.length) {
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    at += 2 + length;
  }
  throw new Error("no start-of-frame segment");
}

describe("an image request from the phone in the real window", () => {
  const box = sandbox();
  const cloud = withCloud();

  it("is made here with the image server and comes back to the phone as a small JPEG", async () => {
    const address = cloud.url;
    const email = "handoff-window@example.com";
    // The phone signs in first, which makes the account the window then signs in to.
    const auth = new AuthClient(new BackendClient(address), { storage: memoryStorage() });
    await auth.load();
    await auth.signIn("email-code", { email });
    const { code } = (await (await fetch(`${address}/test/email-code?email=${encodeURIComponent(email)}`)).json()) as { code: string };
    await auth.signIn("email-code", { email, code });
    const phoneKey = createDeviceKey();
    const phone = await PhonePeer.register(address, () => auth.getToken(), { key: phoneKey });

    const chat = await scriptedChat(box, [{ match: { system: "long-term memory" }, times: "always", text: "{}" }]);
    const running = runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env: chat.env,
      timeoutMs: 240_000,
      data: { email, cloud: address, llamaPort: chat.llamaPort, phone: { deviceId: phoneKey.deviceId, publicKey: phoneKey.publicKey }, lingerMs: 8_000 },
    });

    // Once the Mac has registered, the phone trusts it and hands the request over.
    const mac = await until(
      "the Mac's registration",
      async () => {
        const devices = await phone.calls.query<{ deviceId: string; publicKey: string; platform: string }[]>("devices:list", {});
        return devices.find((d) => d.platform === "mac");
      },
      120_000,
    );
    await phone.trust(mac.deviceId, mac.publicKey);
    const request: WrittenRequest = await phone.writeRequest({ text: PROMPT, kind: "image", targetDeviceId: mac.deviceId });

    const reply = await until(
      "the reply on the phone",
      async () => {
        const seen = await phone.readReply(request);
        const status = (seen?.handoff as { status?: string } | undefined)?.status;
        return status === "done" || status === "failed" ? seen : undefined;
      },
      150_000,
    );
    const steps = reportedSteps(await running);
    expect(steps.map((s) => s.step)).toEqual(["signed-in", "answered"]);
    expect(steps[1]).toMatchObject({ status: "done", error: null, images: 1, title: PROMPT, madeBy: expect.any(String) });

    expect(reply).toMatchObject({ label: "on-device", handoff: { status: "done", kind: "image" } });
    expect(reply).not.toHaveProperty("images");
    const [copy] = reply.imageData as string[];
    expect(copy.startsWith("data:image/jpeg;base64,")).toBe(true);
    expect(copy.length).toBeLessThanOrEqual(MAX_PHONE_IMAGE_CHARS);
    // The image server stand-in paints 512 × 512; the copy is never enlarged.
    expect(jpegSize(Buffer.from(copy.slice(copy.indexOf(",") + 1), "base64"))).toEqual({ width: 512, height: 512 });
  });
});
