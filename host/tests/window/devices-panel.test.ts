// Linking the phone in the real window: sign in against the cloud stand-in, open the devices card of the
// settings and show a code; the scripted phone (here in the test) scans it, which here means reading the open
// session's code and this Mac's id and key from the stand-in; the window shows the phone's fingerprint, and
// "It matches, add it" links the two.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mkdirSync, existsSync } from "node:fs";
import { join } from "node:path";
import { signInByEmailCode } from "@/sync/testing/cloud-standin";
import { keyFingerprint } from "@/sync/crypto";
import { buildPairingLink } from "@/sync/pairing";
import { PhonePeer } from "@/sync/testing/phone-peer";
import { phoneJoinLink } from "@/sync/testing/phone-pairing";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox } from "./harness";
import type { PageKit } from "./page-kit";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");

/** The page's side: sign in, show a code, hand its link to the phone, check the fingerprint and add it. */
async function journey(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, button, signIn, screenshots, sleep } = kit;
  await signIn(data.email, data.cloud);
  await click(await waitFor(() => [...document.querySelectorAll("[data-slot=sidebar] button")].find((b) => b.textContent?.trim() === "Settings"), "the Settings entry"));
  const panel = await waitFor(() => document.querySelector<HTMLElement>("[data-testid=devices-panel]"), "the devices panel", 60_000);
  await click(await button("Show a code", panel));
  const tile = await waitFor(() => panel.querySelector<HTMLElement>("[data-testid=pairing-qr]"), "the QR code");
  tile.closest("section")?.scrollIntoView({ block: "start" });
  await sleep(300);
  await screenshots(data.screenshots, "window-devices-code");
  const phone = await (await fetch(`${data.phone}/join`, { method: "POST" })).json();
  await report({ step: "joined", phone });
  const check = await waitFor(() => panel.querySelector<HTMLElement>("[data-testid=joined-device]"), "the joined phone", 30_000);
  check.closest("section")?.scrollIntoView({ block: "start" });
  await sleep(300);
  await screenshots(data.screenshots, "window-devices-check");
  const shown = check.querySelector("b")?.textContent;
  await click(await button("It matches, add it", panel));
  await waitFor(() => panel.innerText.includes("Added. Chats will appear on it shortly."), "the added line");
  await report({ step: "added", shown, sentence: check.innerText, trusted: (await kit.stored("vuri:trustedDevices")) ?? {} });
}

describe("linking the phone in the real window", () => {
  const cloud = withCloud();
  let server: Server | null = null;
  const cloudUrl = cloud.url;
  afterAll(async () => {
    server?.close();
  });

  it("shows a code, the phone joins with its link, both show one fingerprint, and the phone is added", async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const email = "devices-window@example.com";
    let phone: PhonePeer | null = null;
    server = createServer((req, res) => {
      req.resume();
      req.on("end", async () => {
        const headers = { "access-control-allow-origin": "*", "content-type": "application/json" };
        try {
          const { auth } = await signInByEmailCode(cloudUrl, email);
          phone = await PhonePeer.register(cloudUrl, () => auth.getToken());
          const state = await (await fetch(`${cloudUrl}/test/state?email=${encodeURIComponent(email)}`)).json();
          const [account] = state.accounts;
          const [offer] = account.pairings;
          const mac = account.devices.find((d: { deviceId: string }) => d.deviceId === offer.initiatorDeviceId);
          const link = buildPairingLink({ code: offer.code, deviceId: mac.deviceId, publicKey: mac.publicKey });
          const joined = { link, ...(await phoneJoinLink(phone, link)) };
          res.writeHead(200, headers).end(JSON.stringify({ ...joined, phoneId: phone.deviceId, phoneKey: phone.key.publicKey }));
        } catch (error) {
          res.writeHead(500, headers).end(JSON.stringify({ error: String(error) }));
        }
      });
    });
    await new Promise<void>((done) => server!.listen(0, "127.0.0.1", done));
    const phoneUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

    const box = sandbox();
    const run = await runInPage(box, journey, {
        args: ["--test-input"],
        // This Mac's identity goes to the keychain's file store: the test session has no keyring to unlock.
        env: { MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") },
        timeoutMs: 180_000,
        data: { email, cloud: cloudUrl, phone: phoneUrl, screenshots: SCREENSHOTS },
      });
    const [joinReport, journeyReport] = reportedSteps(run);
    expect(joinReport.phone.error).toBeUndefined();
    expect(joinReport.phone.link).toMatch(/^vedadav:\/\/pair\?v=1&c=[A-Z0-9]{8}&d=[^&]+%3D&k=[^&]+%3D$/);
    // The phone trusted the key in the Mac's link; the Mac shows the fingerprint the phone shows of itself.
    expect(journeyReport.shown).toBe(joinReport.phone.fingerprint);
    expect(journeyReport.shown).toBe(keyFingerprint(joinReport.phone.phoneKey));
    expect(journeyReport.sentence).toBe(`“iPhone” wants to join. Check that it shows ${journeyReport.shown}.`);
    expect(journeyReport.trusted).toEqual({ [joinReport.phone.phoneId]: joinReport.phone.phoneKey });
    const state = await (await fetch(`${cloudUrl}/test/state?email=${encodeURIComponent(email)}`)).json();
    expect(state.accounts[0].pairings.map((p: { status: string }) => p.status)).toEqual(["confirmed"]);
    for (const name of ["code", "check"]) {
      for (const theme of ["light", "dark"]) expect(existsSync(join(SCREENSHOTS, `window-devices-${name}-${theme}.png`))).toBe(true);
    }
  });
});
