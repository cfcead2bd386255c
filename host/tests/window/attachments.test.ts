// Large attachments in the real window: two spreadsheets picked through the host's chooser are read by the
// attachment reader's worker, loaded from the app's own scheme (no fallback onto the page), and what was
// left unread for its size is named; a folder of 10,000 files ends with its chip and the count of the rest.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { xlsxOfEmptyRows, xlsxOfSharedStringsOverLimit } from "@/documents/attachments/heavy-documents";
import { makeDevRoot } from "@/models/dev-root";
import { freePort } from "@/bridge/testing/free-port";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, screenshotDir, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

/** The page's side: user steps driven through the host's real input events, each reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press, byText, button, signIn, screenshots } = kit;
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const chips = () => [...document.querySelectorAll("[data-slot=composer-chips] button")].map((b) => b.getAttribute("aria-label"));
  const notice = () => document.querySelector("[data-slot=notice-banner]")?.textContent ?? null;
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  const addFrom = async (item: string, expected: number) => {
    await click(await button("Add or change options"));
    if (!(await waitFor(() => byText("[role=menuitem]", item), "the menu", 5_000).catch(() => null))) {
      await click(await button("Add or change options"));
    }
    await click(await waitFor(() => byText("[role=menuitem]", item), `the menu item "${item}"`));
    await waitFor(() => chips().length >= expected, `${expected} chips`, 180_000);
    for (let attempt = 0; attempt < 3 && document.querySelector("[role=menu]"); attempt++) {
      await press("Escape");
      await waitFor(() => !document.querySelector("[role=menu]"), "the menu to close", 4_000).catch(() => null);
    }
  };

  // Every worker the page starts, and whether it loaded (the reader's worker says so first) or failed.
  const workers: { url: string; ready: boolean; failed: boolean }[] = [];
  const RealWorker = window.Worker;
  window.Worker = class extends RealWorker {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      const seen = { url: String(url), ready: false, failed: false };
      workers.push(seen);
      this.addEventListener("message", (event) => {
        if (event.data?.ready) seen.ready = true;
      });
      this.addEventListener("error", () => (seen.failed = true));
    }
  };

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "spreadsheets") {
      await addFrom("Add files or photos", 2);
      const shown = chips();
      const before = replies().length;
      await click(await composer());
      await type(await composer(), "Compare the sheets");
      await press("Enter");
      await waitFor(() => replies().length > before && !streaming(), "the reply", 180_000);
      await waitFor(notice, "the notice");
      await screenshots(data.screenshots, "window-attachments-skipped");
      await report({ step, chips: shown, notice: notice(), workers });
    } else if (step === "folder") {
      await addFrom("Add folder", 1);
      await waitFor(() => notice()?.startsWith("Added huge/"), "the folder's notice", 180_000);
      await screenshots(data.screenshots, "window-attachments-folder");
      await report({ step, chips: chips(), notice: notice() });
    }
  }
}

describe("large attachments in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let env: Record<string, string>;
  let llamaPort: number;
  let answers: string;
  beforeAll(async () => {
    box = sandbox();
    const root = join(box.dir, "vuri-root");
    mkdirSync(root, { recursive: true });
    makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
    const files = join(box.dir, "files");
    mkdirSync(files, { recursive: true });
    const picked = [xlsxOfEmptyRows(), xlsxOfSharedStringsOverLimit()].map((document) => {
      const path = join(files, document.name);
      writeFileSync(path, document.bytes);
      return path;
    });
    const folder = join(files, "huge");
    for (let d = 0; d < 10; d++) {
      const dir = join(folder, "src", `part${String(d).padStart(3, "0")}`);
      mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 1000; f++) writeFileSync(join(dir, `file${String(f).padStart(4, "0")}.ts`), `export const n = ${f};\n`);
    }
    answers = join(box.dir, "chooser.json");
    writeFileSync(answers, JSON.stringify({ files: [picked], folder: [[folder]] }));
    const script = join(box.dir, "llama-script.json");
    writeFileSync(
      script,
      JSON.stringify({
        replies: [
          { match: { system: "Write a short title" }, times: "always", text: '{"title": "Sheets"}' },
          { match: { system: "long-term memory" }, times: "always", text: "{}" },
          { match: { user: "Compare the sheets" }, text: "The second sheet holds numbers only." },
        ],
      }),
    );
    llamaPort = await freePort();
    env = { ...box.env, VURI_ROOT: root, STANDIN_LLAMA_SCRIPT: script, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  }, 120_000);

  it("reads two large spreadsheets in the reader's worker, names what it left out, and takes a folder of 10,000 files", async () => {
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32", `--test-chooser=${answers}`],
      env,
      timeoutMs: 480_000,
      data: { steps: ["sign-in", "spreadsheets", "folder"], email: `sheets-${Date.now()}@example.com`, cloud: cloud.url, llamaPort, screenshots: screenshotDir() },
    });
    const [, sheets, folder] = reportedSteps(run);
    expect(sheets.chips).toEqual(["Remove empty-rows.xlsx", "Remove big-shared.xlsx"]);
    expect(sheets.notice).toBe(
      "Couldn't read empty-rows.xlsx (stopped after 100 MB unpacked), big-shared.xlsx (xl/sharedStrings.xml is over 20 MB). " +
        "Try a text file, Office document, photo, or an unlocked PDF with selectable text.",
    );
    expect(sheets.workers).toHaveLength(1);
    expect(sheets.workers[0]).toMatchObject({ ready: true, failed: false });
    expect(sheets.workers[0].url).toMatch(/^morvo:\/\/localhost\/.*reader\.worker.*\.js$/);
    expect(folder.chips).toContain("Remove huge/ (50 files)");
    expect(folder.notice).toBe("Added huge/ (50 files). 9950 other files were skipped (binaries, dependencies, or over the size limit).");
  }, 600_000);
});
