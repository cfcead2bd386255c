// The on-device model's download in the real window: a signed-in user on the home view sees the banner
// for the missing chat model, downloads it from a scripted hub that stands in at the hub's own address
// (the host is pointed at it with the test-only connect-to and CA settings), cancels, and later finishes
// it with a resumed request. Most of the model is already on disk (a placeholder second file and a large
// partial first file), so only the last part travels. Screenshots of the home view in light and dark.
import { createHash } from "node:crypto";
import { closeSync, existsSync, ftruncateSync, mkdirSync, openSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { catalogEntry, MODEL_HUB_URL, modelDownloadUrl } from "@/models/catalog";
import { makeDevRoot } from "@/models/dev-root";
import { DownloadServer } from "@/models/testing/download-server";
import { freePort } from "@/bridge/testing/free-port";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");
const MODEL = "gemma-4-e2b"; // the chat model of a machine told it has 8 GB
const entry = catalogEntry(MODEL)!;
const [main, mmproj] = entry.files;
const hubPath = new URL(modelDownloadUrl(MODEL, main.role)!).pathname;
const STORE_PATH = "/store/blob";
// The partial file leaves the whole model 2 MB short of 3.25 GB, so that the shown size and the bar both
// move after a few megabytes.
const PARTIAL = 3_250_000_000 - 2_000_000 - mmproj.bytes;

async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: any): Promise<void> {
  const { sleep, click, type, button } = kit;
  const waitFor = <T>(find: () => T | null | undefined | false, what: string, ms = 60_000) => kit.waitFor(find, what, ms) as Promise<T>;
  const startsWith = (prefix: string) =>
    waitFor(() => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.startsWith(prefix) && !b.disabled), `a button "${prefix}…"`);
  const banner = () => document.querySelector<HTMLElement>("[data-slot=local-server-banner]");
  const bar = () => document.querySelector<HTMLElement>("[role=progressbar]");
  // Every state the banner passes through, however briefly.
  const seen: string[] = [];
  new MutationObserver(() => {
    const text = banner()?.textContent ?? "(none)";
    if (seen.at(-1) !== text) seen.push(text);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      await kit.signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "cancel") {
      const shown = await waitFor(() => banner()?.textContent?.includes("Chat on this computer needs") && banner()!.textContent, "the missing model's banner");
      await click(await startsWith("Download · "));
      // The row starts at zero and jumps to what is already on disk once the host reports the resume.
      await waitFor(() => bar() && /3\.\d GB of/.test(banner()!.textContent ?? ""), "the resumed progress");
      const firstLabel = banner()!.textContent;
      const firstValue = Number(bar()!.getAttribute("aria-valuenow"));
      await waitFor(() => banner()!.textContent !== firstLabel && Number(bar()?.getAttribute("aria-valuenow")) > firstValue, "the bar and its label to move");
      const movedLabel = banner()!.textContent;
      const movedValue = Number(bar()!.getAttribute("aria-valuenow"));
      await click(await button("Cancel download"));
      const back = await startsWith("Download · ");
      await report({ step, shown, firstLabel, firstValue, movedLabel, movedValue, back: back.textContent, bar: bar() !== null });
    } else if (step === "finish") {
      await waitFor(() => banner()?.textContent?.includes("Chat on this computer needs"), "the missing model's banner");
      await click(await startsWith("Download · "));
      await waitFor(() => !banner(), "the banner to go", 120_000);
      await report({ step, seen });
    } else if (step === "screenshots") {
      const root = document.documentElement;
      for (const theme of ["light", "dark"]) {
        root.classList.remove("light", "dark");
        root.classList.add(theme);
        root.style.colorScheme = theme;
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        await sleep(600);
        const answer = await host({ snapshot: `${data.screenshots}/home-view-${theme}.png` });
        if (answer && answer.error) throw new Error(`snapshot failed: ${answer.error}`);
      }
      await report({ step, cards: document.querySelectorAll("[data-shortcut]").length });
    }
  }
}

/** SHA-256 of that many zero bytes, as the hub would publish it for the placeholder it serves. */
function zeroDigest(bytes: number): string {
  const hash = createHash("sha256");
  const block = Buffer.alloc(1 << 20);
  for (let left = bytes; left > 0; left -= block.length) hash.update(left >= block.length ? block : block.subarray(0, left));
  return hash.digest("hex");
}

function sparse(path: string, bytes: number) {
  const fd = openSync(path, "w");
  try {
    ftruncateSync(fd, bytes);
  } finally {
    closeSync(fd);
  }
}

describe("downloading the on-device model in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let hub: DownloadServer | null = null;
  let env: Record<string, string>;
  let llamaPort: number;
  let folder: string;
  const email = "models@example.com";

  beforeAll(async () => {
    box = sandbox();
    const root = join(box.dir, "vuri-root");
    mkdirSync(root, { recursive: true });
    const { models } = makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
    folder = join(models, MODEL);
    rmSync(join(folder, main.filename));
    sparse(join(folder, `${main.filename}.part`), PARTIAL);
    const served = join(box.dir, "served.gguf");
    sparse(served, main.bytes);

    const hubHost = new URL(MODEL_HUB_URL).hostname;
    hub = await DownloadServer.start([hubHost]);
    const linked = { "X-Linked-ETag": `"${zeroDigest(main.bytes)}"`, "X-Linked-Size": String(main.bytes) };
    await hub.route(hubPath, { redirect: STORE_PATH, redirectOrigin: "store", headers: linked });
    await hub.route(STORE_PATH, { origin: "store", file: served, chunk: 131072, delayMs: 25 });

    llamaPort = await freePort();
    env = {
      ...box.env,
      VURI_ROOT: root,
      MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json"),
      MORVO_TEST_CA_FILE: hub.ca,
      MORVO_TEST_CONNECT_TO: `${hubHost}:443:127.0.0.1:${hub.port}`,
      no_proxy: "127.0.0.1,localhost",
      NO_PROXY: "127.0.0.1,localhost",
    };
  });

  afterAll(async () => {
    hub?.stop();
  });

  const launch = (steps: string[]) =>
    runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=8"],
      env,
      timeoutMs: 240_000,
      data: { steps, email, cloud: cloud.url, llamaPort, screenshots: SCREENSHOTS },
    });

  const part = () => join(folder, `${main.filename}.part`);
  let kept = 0;

  it("shows the download's progress and keeps the partial file on cancel", async () => {
    const [, cancelled] = reportedSteps(await launch(["sign-in", "cancel"]));
    expect(cancelled.shown).toBe(
      `Chat on this computer needs ${entry.displayName}, a one-time 3.4 GB download. After that it works without a connection.Download · 3.4 GB`,
    );
    expect(cancelled.firstLabel).toMatch(/3\.2 GB of 3\.4 GB$/);
    expect(cancelled.movedValue).toBeGreaterThan(cancelled.firstValue);
    expect(cancelled.movedLabel).not.toBe(cancelled.firstLabel);
    expect(cancelled.back).toBe("Download · 3.4 GB");
    expect(cancelled.bar).toBe(false);
    kept = statSync(part()).size;
    expect(kept).toBeGreaterThan(PARTIAL);
    expect(kept).toBeLessThan(main.bytes);
  }, 300_000);

  it("resumes the download, checks it and starts the model; the home view in light and dark", async () => {
    expect(kept).toBeGreaterThan(0);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await hub!.route(STORE_PATH, { origin: "store", file: join(box.dir, "served.gguf") });
    const [finished, shots] = reportedSteps(await launch(["finish", "screenshots"]));
    const requests = await hub!.requests();
    const gets = requests.filter((r) => r.method === "GET").map((r) => `${r.origin} ${r.range}`);
    expect(gets).toEqual([`hub bytes=${PARTIAL}-`, `store bytes=${PARTIAL}-`, `hub bytes=${kept}-`, `store bytes=${kept}-`]);
    // The banner goes through the digest stage and ends gone. The " Downloaded · " line shows only until
    // the controller starts the server it was waiting for, which may come first.
    const states: string[] = finished.seen;
    const checking = states.findIndex((text) => text.includes(" Checking"));
    expect(checking).toBeGreaterThanOrEqual(0);
    const after = states.slice(checking + 1);
    expect(after.at(-1)).toBe("(none)");
    for (const text of after.slice(0, -1))
      expect(text).toMatch(/ Checking| Downloaded · 3\.4 GB|Download · 3\.4 GB|Loading the on-device model…/);
    expect(after.some((text) => text.includes("Try again"))).toBe(false);
    expect(existsSync(part())).toBe(false);
    expect(statSync(join(folder, main.filename)).size).toBe(main.bytes);
    expect(shots.cards).toBe(6);
    for (const theme of ["light", "dark"]) expect(existsSync(join(SCREENSHOTS, `home-view-${theme}.png`))).toBe(true);
  }, 300_000);
});
