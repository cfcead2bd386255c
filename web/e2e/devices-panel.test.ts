// The devices panel in Chromium against the cloud stand-in and a scripted phone: linking in both
// directions, then rows flowing; the ways an offer or a join ends; the notes above the controls; and the
// one busy state. The page keeps its sync rows in a real SQLite file through the host commands answered in
// Node, and its identity in a keychain kept here.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { freePort } from "@/bridge/testing/free-port";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import { keyFingerprint } from "@/sync/crypto";
import { createDeviceKey, decodeSecretKey, deviceKeyFromSecret, DEVICE_ID_ITEM, DEVICE_SECRET_ITEM, encodeSecretKey, type DeviceKey } from "@/sync/device-key";
import { PhonePeer } from "@/sync/testing/phone-peer";
import { phoneApprove, phoneJoinLink, phoneShowCode, phoneWaitForJoin } from "@/sync/testing/phone-pairing";
import { IPHONE_DOWNLOAD_URL } from "@/ui/sign-in/sign-in-links";
import { bridgeCalls, installFakeBridge, setUpTestPage } from "./harness";
import { nodeHost, type NodeHost } from "./node-host";

// The page is built for a stand-in on a port chosen now; the stand-in starts once the page's origin is known.
const port = await freePort();
const cloudHost = `127.0.0.1:${port}`;
const BUILD_ENV = {
  VITE_MORVO_CLOUD_URL: `http://${cloudHost}/chat`,
  VITE_MORVO_CLOUD_SCHEME: "http",
  VITE_MORVO_CLOUD_ACTIONS_SUFFIX: cloudHost,
  VITE_MORVO_CLOUD_CLIENT_SUFFIX: cloudHost,
};
const savedEnv = Object.fromEntries(Object.keys(BUILD_ENV).map((name) => [name, process.env[name]]));
Object.assign(process.env, BUILD_ENV);

const testPage = setUpTestPage("devices");
let cloud: CloudStandIn;
const hosts: NodeHost[] = [];

beforeAll(async () => {
  cloud = await startCloudStandIn({ port, origins: [testPage.origin] });
});
afterAll(async () => {
  await cloud?.stop();
  for (const host of hosts) host.close();
  for (const [name, value] of Object.entries(savedEnv)) {
    if (value === undefined) delete process.env[name];
    else process.env[name] = value;
  }
});

const EXPIRED = "This code has expired. Show a new one on the other device.";
const KEYRING_LOCKED = "The keyring is locked. Unlock it when your desktop asks, then try again.";
const TEN_MINUTES = 10 * 60 * 1000;
let accounts = 0;

interface Opened {
  page: Page;
  email: string;
  phone: PhonePeer;
  host: NodeHost;
  /** This Mac's identity, as the page stored it in the keychain. */
  mac(): DeviceKey;
}

/** What the host's keychain commands answer: `locked` refuses them as a locked keyring does; `identity` is stored. */
interface Keyring {
  locked: boolean;
  identity?: DeviceKey;
}

/** A fresh account with the phone registered on it, and the panel open on this Mac. */
async function openPanel(options: { phones?: number; recovery?: boolean; signedIn?: boolean; cloudUrl?: string; keyring?: Keyring } = {}): Promise<Opened> {
  accounts += 1;
  const email = `devices-${accounts}-${Date.now()}@example.com`;
  const macSignIn = await cloud.signIn(email);
  let phone: PhonePeer | undefined;
  for (let i = 0; i < (options.phones ?? 1); i++) {
    const phoneSignIn = await cloud.signIn(email);
    phone = await PhonePeer.register(cloud.url, () => phoneSignIn.auth.getToken());
  }
  const host = nodeHost();
  hosts.push(host);
  const { keyring } = options;
  if (keyring?.identity) {
    host.secrets.set(DEVICE_SECRET_ITEM, encodeSecretKey(keyring.identity.secretKey));
    host.secrets.set(DEVICE_ID_ITEM, keyring.identity.deviceId);
  }
  const forward: NodeHost["forward"] = async (cmd, args) =>
    keyring?.locked && cmd.startsWith("secret_") ? { error: KEYRING_LOCKED } : host.forward(cmd, args);
  const context = await testPage.context({ viewport: { width: 800, height: 900 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: testPage.origin });
  await installFakeBridge(context, { commands: { open_url: { result: null } }, forward });
  const page = await context.newPage();
  const query = new URLSearchParams({
    token: (await macSignIn.auth.getToken()) ?? "",
    cloudUrl: options.cloudUrl ?? `${cloud.url}/chat`,
    signedIn: options.signedIn === false ? "0" : "1",
    recovery: options.recovery ? "1" : "0",
  });
  await page.goto(testPage.address(query));
  if (options.signedIn !== false && options.cloudUrl === undefined && !keyring?.locked) await page.getByRole("heading", { name: "Add a device" }).waitFor();
  const mac = () => ({ ...deviceKeyFromSecret(decodeSecretKey(host.secrets.get(DEVICE_SECRET_ITEM)!)), deviceId: host.secrets.get(DEVICE_ID_ITEM)! });
  return { page, email, phone: phone!, host, mac };
}

const trusted = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("vuri:trustedDevices") ?? "{}") as Record<string, string>);
const errorLine = (page: Page) => page.getByRole("alert");
const infoLine = (page: Page) => page.getByRole("status");

async function pairings(email: string): Promise<{ sessionId: string; status: string; code: string }[]> {
  const state = await cloud.read<{ accounts: { pairings: { sessionId: string; status: string; code: string }[] }[] }>(`/test/state?email=${encodeURIComponent(email)}`);
  return state.accounts[0].pairings;
}

async function showCode(page: Page): Promise<string> {
  await page.getByRole("button", { name: "Show a code" }).click();
  await page.getByText("Valid for 10 minutes.", { exact: false }).waitFor();
  await page.getByRole("button", { name: "Copy link" }).click();
  return page.evaluate(() => navigator.clipboard.readText());
}

async function waitForStatus(email: string, status: string): Promise<void> {
  await expect.poll(async () => (await pairings(email)).map((p) => p.status), { timeout: 10_000 }).toContain(status);
}

describe("linking the phone", () => {
  it("shows a code the phone joins; both show one fingerprint, and once added the phone reads the Mac's chats", async () => {
    const { page, email, phone, mac } = await openPanel();
    const link = await showCode(page);
    expect(link).toMatch(/^vedadav:\/\/pair\?v=1&c=[A-Z0-9]{8}&d=[^&]+%3D&k=[^&]+%3D$/);
    const qr = page.getByTestId("pairing-qr");
    expect(await qr.locator("svg").getAttribute("width")).toBe("132");
    expect(await qr.evaluate((tile) => getComputedStyle(tile).backgroundColor)).toBe("rgb(255, 255, 255)");

    const joined = await phoneJoinLink(phone, link);
    expect(joined).toMatchObject({ deviceId: mac().deviceId, publicKey: mac().publicKey });
    const check = page.getByTestId("joined-device");
    await check.waitFor();
    expect(await check.innerText()).toBe(`“iPhone” wants to join. Check that it shows ${joined.fingerprint}.`);
    expect(await check.locator("b").innerText()).toBe(keyFingerprint(phone.key.publicKey));

    await page.getByRole("button", { name: "It matches, add it" }).click();
    await page.getByText("Added. Chats will appear on it shortly.").waitFor();
    expect(await trusted(page)).toEqual({ [phone.deviceId]: phone.key.publicKey });
    expect((await pairings(email))[0].status).toBe("confirmed");
    expect(await page.getByRole("list", { name: "How to link your iPhone" }).count()).toBe(0);
    expect(await page.getByTestId("unconfirmed-devices").count()).toBe(0);

    await page.evaluate(() => (window as any).__devices.writeThread({ id: "thr_mac", title: "From the Mac", updatedAt: 5, messages: [] }));
    await phone.pull();
    expect(phone.value("threads", "thr_mac")).toMatchObject({ id: "thr_mac", title: "From the Mac" });
  });

  it("joins the phone's link, waits showing its own fingerprint, and after approval rows flow both ways", async () => {
    const { page, phone, mac } = await openPanel();
    const offer = await phoneShowCode(phone);
    const field = page.getByPlaceholder("vedadav://pair?…");
    expect(await field.getAttribute("spellcheck")).toBe("false");
    await field.fill(`  ${offer.link}\n`);
    await page.getByRole("button", { name: "Join" }).click();
    const fingerprint = keyFingerprint(mac().publicKey);
    await expect.poll(() => infoLine(page).innerText()).toBe(`Waiting for the other device to approve. It will show ${fingerprint}.`);
    expect(await field.inputValue()).toBe("");
    expect(await trusted(page)).toEqual({ [phone.deviceId]: phone.key.publicKey });

    const joined = await phoneWaitForJoin(phone, offer.sessionId);
    expect(joined).toEqual({ deviceId: mac().deviceId, publicKey: mac().publicKey, fingerprint });
    await phoneApprove(phone, offer.sessionId, joined);

    const request = await phone.writeRequest({ text: "Hello from the phone", title: "Phone chat" });
    const state = await page.evaluate(() => (window as any).__devices.pass());
    expect(state.threads.find((t: { id: string }) => t.id === request.threadId)?.title).toBe("Phone chat");
    await page.evaluate(() => (window as any).__devices.writeThread({ id: "thr_back", title: "Back to the phone", updatedAt: 9, messages: [] }));
    await phone.pull();
    expect(phone.value("threads", "thr_back")).toMatchObject({ title: "Back to the phone" });
  });
});

describe("how an offer ends", () => {
  it("expires on the backend's clock", async () => {
    const { page } = await openPanel();
    await showCode(page);
    await cloud.control("/test/clock", { advanceMs: TEN_MINUTES + 1_000 });
    await expect.poll(() => errorLine(page).innerText(), { timeout: 15_000 }).toBe("That code expired. Show a new one.");
    expect(await page.getByTestId("pairing-qr").count()).toBe(0);
    await page.getByRole("button", { name: "Show a code" }).waitFor();
  });

  it("Cancel and Not mine close the offer and cancel it on the backend; the phone stays untrusted", async () => {
    const { page, email, phone } = await openPanel();
    await showCode(page);
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByTestId("pairing-qr").count()).toBe(0);
    await waitForStatus(email, "cancelled");

    const link = await showCode(page);
    await phoneJoinLink(phone, link);
    await page.getByTestId("joined-device").waitFor();
    await page.getByRole("button", { name: "Not mine" }).click();
    expect(await page.getByTestId("joined-device").count()).toBe(0);
    await expect.poll(async () => (await pairings(email)).map((p) => p.status)).toEqual(["cancelled", "cancelled"]);
    expect(await trusted(page)).toEqual({});
    await page.getByRole("button", { name: "Show a code" }).waitFor();
  });

  it("ignores a failing poll and shows the device that joined at the next one", async () => {
    const { page, phone } = await openPanel();
    const link = await showCode(page);
    await cloud.control("/test/fail-next", { path: "devices:getPairing", message: "the backend is down" });
    await expect.poll(async () => (await cloud.read<{ pendingFaults: string[] }>("/test/state?email=none")).pendingFaults, { timeout: 15_000 }).toEqual([]);
    await phoneJoinLink(phone, link);
    await page.getByTestId("joined-device").waitFor();
    expect(await errorLine(page).count()).toBe(0);
  });

  it("never offers a joined device that claims this Mac's id: the offer is cancelled and nothing is trusted", async () => {
    const { page, email, mac } = await openPanel();
    await showCode(page);
    const own = mac();
    await cloud.control("/test/answer-next", {
      path: "devices:getPairing",
      value: { status: "joined", targetDeviceId: own.deviceId, targetPublicKey: own.publicKey, targetName: "Mac" },
    });
    await expect.poll(() => errorLine(page).innerText(), { timeout: 15_000 }).toBe("Couldn't pair. Try again.");
    expect(await page.getByTestId("joined-device").count()).toBe(0);
    await waitForStatus(email, "cancelled");
    expect(await trusted(page)).toEqual({});
  });
});

describe("joining a code that doesn't work", () => {
  it.each([
    { name: "a text that isn't a link", expected: "That isn't an Morvo AI pairing code.", trusts: false, prepare: async () => "pair me please" },
    {
      name: "an unknown code",
      expected: EXPIRED,
      trusts: true,
      prepare: async (phone: PhonePeer) => (await phoneShowCode(phone)).link.replace(/c=[A-Z0-9]+/, "c=ZZZZ9999"),
    },
    {
      name: "an expired code",
      expected: EXPIRED,
      trusts: true,
      prepare: async (phone: PhonePeer) => {
        const offer = await phoneShowCode(phone);
        await cloud.control("/test/clock", { advanceMs: TEN_MINUTES + 1_000 });
        return offer.link;
      },
    },
    {
      name: "a code that isn't pending any more",
      expected: EXPIRED,
      trusts: true,
      prepare: async (phone: PhonePeer) => {
        const offer = await phoneShowCode(phone);
        await phone.calls.mutation("devices:cancelPairing", { sessionId: offer.sessionId });
        return offer.link;
      },
    },
    {
      name: "any other failure",
      expected: "Couldn't pair. Try again.",
      trusts: true,
      prepare: async (phone: PhonePeer) => {
        await cloud.control("/test/fail-next", { path: "devices:joinPairing", message: "the database is on fire" });
        return (await phoneShowCode(phone)).link;
      },
    },
  ])("$name: $expected", async ({ expected, trusts, prepare }) => {
    const { page, phone } = await openPanel();
    const link = await prepare(phone);
    await page.getByPlaceholder("vedadav://pair?…").fill(link);
    await page.getByRole("button", { name: "Join" }).click();
    await expect.poll(() => errorLine(page).innerText()).toBe(expected);
    expect(await page.getByPlaceholder("vedadav://pair?…").inputValue()).toBe(link);
    expect(await trusted(page)).toEqual(trusts ? { [phone.deviceId]: phone.key.publicKey } : {});
  });
});

describe("what the panel says", () => {
  it.each([
    { phones: 1, sentence: "1 device on your account hasn't been confirmed" },
    { phones: 2, sentence: "2 devices on your account haven't been confirmed" },
  ])("counts $phones unconfirmed devices", async ({ phones, sentence }) => {
    const { page } = await openPanel({ phones });
    expect(await page.getByTestId("unconfirmed-devices").innerText()).toBe(
      `${sentence} and gets none of your chats. If it's yours, add it below. If you don't recognise it, change your password.`,
    );
  });

  it("shows the first steps while nothing is trusted; the site's link opens the download page outside", async () => {
    const { page } = await openPanel();
    const steps = page.getByRole("list", { name: "How to link your iPhone" });
    expect(await steps.getByRole("listitem").allInnerTexts()).toEqual([
      "Get Morvo AI on your iPhone from vedadav.net.",
      "Click Show a code below, then on your iPhone open Settings → Devices and recovery and scan it.",
      "Check that both devices show the same code, then confirm here.",
    ]);
    await steps.getByRole("button", { name: "vedadav.net" }).click();
    await expect.poll(async () => (await bridgeCalls(page)).filter((c) => c.cmd === "open_url")).toEqual([{ cmd: "open_url", args: { url: IPHONE_DOWNLOAD_URL } }]);
  });

  it.each([
    { name: "signed out", options: { signedIn: false }, text: "Sign in and add the cloud URL to link other devices." },
    { name: "without a cloud URL", options: { cloudUrl: "" }, text: "Sign in and add the cloud URL to link other devices." },
    { name: "with a cloud URL that isn't the cloud's", options: { cloudUrl: "https://elsewhere.example/chat" }, text: `Set the cloud URL in Settings to your Morvo AI cloud address (it must be on ${cloudHost}).` },
  ])("$name: only one line", async ({ options, text }) => {
    const { page } = await openPanel(options);
    await page.getByText(text).waitFor();
    expect(await page.getByRole("button").count()).toBe(0);
  });

  it("says why the keyring can't be read beside Try again, which asks it again and opens the panel with the identity it kept", async () => {
    const identity = { ...createDeviceKey(), deviceId: "keptMacId0A=" };
    const keyring: Keyring = { locked: true, identity };
    const { page, mac } = await openPanel({ keyring });
    const again = page.getByRole("button", { name: "Try again" });
    await page.getByText(KEYRING_LOCKED).waitFor();
    expect(await page.getByRole("button").allInnerTexts()).toEqual(["Try again"]);
    const asked = async () => (await bridgeCalls(page)).filter((c) => c.cmd === "secret_get").length;

    // Still locked: the keyring is asked again and the same sentence comes back.
    const before = await asked();
    await again.click();
    await expect.poll(asked).toBeGreaterThan(before);
    await page.getByText(KEYRING_LOCKED).waitFor();

    // Unlocked: the panel opens, and the identity stored before the lock is the one it uses.
    keyring.locked = false;
    await again.click();
    await page.getByRole("heading", { name: "Add a device" }).waitFor();
    expect(await again.count()).toBe(0);
    expect((await bridgeCalls(page)).filter((c) => c.cmd === "secret_set")).toEqual([]);
    expect(mac()).toEqual(identity);
  });

  it("disables Show a code, Join, It matches and the recovery buttons while an action runs", async () => {
    const { page, phone } = await openPanel({ recovery: true });
    const recovery = page.getByRole("button", { name: "Create a recovery phrase" });
    const join = page.getByRole("button", { name: "Join" });
    expect(await join.isDisabled()).toBe(true);
    await page.getByPlaceholder("vedadav://pair?…").fill("   ");
    expect(await join.isDisabled()).toBe(true);
    await page.getByPlaceholder("vedadav://pair?…").fill("something");
    expect(await join.isEnabled()).toBe(true);

    await recovery.click();
    for (const name of ["Show a code", "Join", "Create a recovery phrase"]) expect(await page.getByRole("button", { name }).isDisabled(), name).toBe(true);
    await page.evaluate(() => (window as any).__devices.release());
    await expect.poll(() => infoLine(page).innerText()).toBe("Recovery done.");
    expect(await recovery.isEnabled()).toBe(true);

    await phoneJoinLink(phone, await showCode(page));
    const add = page.getByRole("button", { name: "It matches, add it" });
    await add.waitFor();
    await recovery.click();
    expect(await add.isDisabled()).toBe(true);
    expect(await infoLine(page).count()).toBe(0);
    await page.evaluate(() => (window as any).__devices.release());
    await expect.poll(() => add.isEnabled()).toBe(true);
  });
});
