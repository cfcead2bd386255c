// Reading large and hostile attachments in Chromium through the composer as a user picks them: the reading
// runs in the attachment reader's worker, the prompt carries no more than the budget and whatever was left
// unread is named; and reading the same file again as the composer does on send never holds the page's
// thread long.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startLlama, type LlamaStandIn } from "@/engine/testing/llama-stand-in";
import {
  csvOfRows,
  docxOfParagraphs,
  pptxOfText,
  pptxOfTinySlides,
  pptxOfWhiteSpace,
  xlsxOfEmptyRows,
  xlsxOfOneLongSharedString,
  xlsxOfSharedStringsOverLimit,
  type HeavyDocument,
} from "@/documents/attachments/heavy-documents";
import { MAX_ATTACHMENT_TEXT_CHARS, TRUNCATION_MARKER } from "@/documents/attachments/limits";
import { setUpTestPage } from "./harness";

// Held stretches are the page's own work as users run it, so React is its production build here.
const testPage = setUpTestPage("composer", { production: true });

/** Longest the page's thread may be held by our own work in a test, on a loaded machine. */
const LONGEST_HELD_MS = 200;

let llama: LlamaStandIn;
let scratch = "";

beforeAll(async () => {
  process.env.STANDIN_ALLOWED_ORIGINS = testPage.origin;
  llama = await startLlama();
  scratch = mkdtempSync(join(tmpdir(), "morvo-reading-"));
});

afterAll(async () => {
  await llama?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const HOUSEKEEPING = [
  { match: { system: "Write a short title" }, times: "always", text: "{}" },
  { match: { system: "long-term memory" }, times: "always", text: "{}" },
];

async function openPage(): Promise<{ page: Page; workers: string[] }> {
  const context = await testPage.context({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  const workers: string[] = [];
  page.on("worker", (worker) => workers.push(worker.url()));
  await page.goto(testPage.address(new URLSearchParams({ llama: llama.baseUrl })));
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  return { page, workers };
}

interface Stretch {
  start: number;
  end: number;
}

/**
 * Runs `action` under the busy-stretch probe: a MessageChannel loop in the page notes each stretch longer
 * than 50 ms between its turns, and answers the longest one the page's own work made. On a loaded machine
 * the page is often simply not scheduled, which no page can help, so each stretch is charged only with
 * the CPU time of the longest task the page's main thread ran in it (from the browser's trace): a loaded
 * machine can run several short tasks between two turns of the probe, and input still comes between them.
 */
async function longestHeld(page: Page, action: () => Promise<void>): Promise<number> {
  const browser = testPage.browser;
  await browser.startTracing(page, { categories: ["toplevel", "disabled-by-default-devtools.timeline", "blink.user_timing"] });
  await page.evaluate(() => {
    const probe = { last: performance.now(), stretches: [] as { start: number; end: number }[], on: true };
    Object.assign(window, { __probe: probe });
    performance.mark("probe-start");
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      if (now - probe.last > 50) probe.stretches.push({ start: probe.last, end: now });
      probe.last = now;
      if (probe.on) channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
  });
  let recorded: { stretches: Stretch[] };
  let trace: Buffer;
  try {
    await action();
    recorded = await page.evaluate(() => {
      const probe = (window as unknown as { __probe: { stretches: Stretch[]; on: boolean } }).__probe;
      probe.on = false;
      return probe;
    });
  } finally {
    trace = await browser.stopTracing();
  }
  const { stretches } = recorded;
  const events = JSON.parse(trace.toString()).traceEvents as {
    name: string;
    pid: number;
    tid: number;
    ts: number;
    dur?: number;
    tdur?: number;
    args: { data?: { startTime?: number } };
  }[];
  const mark = events.find((e) => e.name === "probe-start")!;
  // Trace times are microseconds of the browser's clock; the mark ties them to the page's clock.
  const offset = mark.ts / 1000 - mark.args.data!.startTime!;
  const tasks = events.filter((e) => e.name === "RunTask" && e.pid === mark.pid && e.tid === mark.tid && e.dur! > 0);
  const cpu = ({ start, end }: Stretch) =>
    tasks.reduce((longest, task) => {
      const from = task.ts / 1000 - offset;
      const to = from + task.dur! / 1000;
      // The trace's thread time is not always below the wall time: some tasks of 0.1 ms came with 42 ms of it.
      const used = Math.min(task.tdur ?? task.dur!, task.dur!) / 1000;
      return Math.min(to, end) > Math.max(from, start) ? Math.max(longest, used) : longest;
    }, 0);
  return Math.max(0, ...stretches.map(cpu));
}

function onDisk(document: HeavyDocument): string {
  const path = join(scratch, document.name);
  writeFileSync(path, document.bytes);
  return path;
}

async function lastUserContent(question: string): Promise<string> {
  const request = (await llama.chatRequests()).find((r) => JSON.stringify(r).includes(question));
  const user = request.messages.filter((m: { role: string }) => m.role === "user").at(-1);
  return typeof user.content === "string" ? user.content : user.content.map((part: { text?: string }) => part.text ?? "").join("");
}

const notice = (entry: string) => `Couldn't read ${entry}. Try a text file, Office document, photo, or an unlocked PDF with selectable text.`;

describe("large documents picked in the composer", () => {
  it.each<[string, () => HeavyDocument, { cut: boolean; skipped?: string; start: string }]>([
    ["20 sheets × 19.9 MB of empty rows", () => xlsxOfEmptyRows(), { cut: false, skipped: "empty-rows.xlsx (stopped after 100 MB unpacked)", start: "## S1\n\n## S2" }],
    ["300 slides × 19 MB of white space", () => pptxOfWhiteSpace(), { cut: false, skipped: "white-space.pptx (stopped after 100 MB unpacked)", start: "## Slide 1\n\n## Slide 2" }],
    ["65,535 tiny slides", () => pptxOfTinySlides(), { cut: true, start: "## Slide 1\n\n## Slide 2" }],
    ["10 slides × 5 MB of text", () => pptxOfText(), { cut: true, start: "## Slide 1\nslide text" }],
    ["19 MB of paragraphs", () => docxOfParagraphs(), { cut: true, start: "A paragraph of the report." }],
    ["two cells of one 15 MB shared string", () => xlsxOfOneLongSharedString(), { cut: true, start: "## S1\nxxx" }],
    ["a 9.9 MB CSV", () => csvOfRows(), { cut: true, start: "id,name,amount" }],
    ["shared strings just over the part limit", () => xlsxOfSharedStringsOverLimit(), { cut: false, skipped: "big-shared.xlsx (xl/sharedStrings.xml is over 20 MB)", start: "## S1\n\t1\n\t2" }],
  ])("%s", async (name, make, expected) => {
    const document = make();
    const question = `what is in ${name}`;
    await llama.script(HOUSEKEEPING);
    const { page, workers } = await openPage();
    await page.locator('input[aria-label="Upload files"]').setInputFiles(onDisk(document));
    await page.getByRole("button", { name: `Remove ${document.name}` }).waitFor();
    await page.getByRole("textbox", { name: "Message" }).fill(question);
    await page.getByRole("textbox", { name: "Message" }).press("Enter");
    // The model's context is far smaller than the budget: the request reaching the server is the end.
    await expect.poll(async () => JSON.stringify(await llama.chatRequests()).includes(question), { timeout: 120_000, interval: 100 }).toBe(true);
    if (expected.skipped) await page.getByText(notice(expected.skipped)).waitFor();
    expect(workers.some((url) => url.includes("reader.worker"))).toBe(true);

    // The reading alone, as the composer does it on send, from the data URL the form made of the file.
    await page.evaluate((url) => Object.assign(window, { __picked: url }), `data:;base64,${Buffer.from(document.bytes).toString("base64")}`);
    const reading = () =>
      longestHeld(page, async () => {
        const skipped = await page.evaluate(async (filename) => {
          const view = window as unknown as { __picked: string; __readFiles(files: object[]): Promise<{ skipped: string[] }> };
          return (await view.__readFiles([{ id: "f1", filename, mediaType: "", url: view.__picked }])).skipped;
        }, document.name);
        expect(skipped).toEqual(expected.skipped ? [expected.skipped] : []);
      });
    // The test runner's own load can stall one task of a reading past the bound (in a run with every suite
    // beside it, one task of this page ran 247 ms of thread time once, and 60 ms or less beside 16 busy loops);
    // work of the page's own that holds it does so in every reading, so a second reading decides.
    let held = await reading();
    if (held > LONGEST_HELD_MS) held = Math.min(held, await reading());
    expect(held).toBeLessThanOrEqual(LONGEST_HELD_MS);

    const content = await lastUserContent(question);
    const block = content.slice(content.indexOf(`Attached: ${document.name}\n\`\`\`\n`));
    const text = block.slice(block.indexOf("\n```\n") + 5, block.lastIndexOf("\n```"));
    expect(text.startsWith(expected.start)).toBe(true);
    if (expected.cut) {
      expect(text).toHaveLength(MAX_ATTACHMENT_TEXT_CHARS + TRUNCATION_MARKER.length);
      expect(text.endsWith(TRUNCATION_MARKER)).toBe(true);
    } else expect(text.length).toBeLessThan(MAX_ATTACHMENT_TEXT_CHARS);
    // Only a hang's limit: a loaded machine reads 100 MB of inflated parts in minutes, and no time is judged here.
  }, 900_000);
});

describe("a folder of 100,000 files", () => {
  it("ends with the folder's chip and the count of the others, without holding the page", async () => {
    const { page } = await openPage();
    // The picked list is made in the page (handing the browser 100,000 paths from outside, or adding them
    // to a DataTransfer one by one, takes minutes), of objects with what a picked file gives the reader: its
    // name, type, size, path and text. Real File objects would each register a blob with the browser's own
    // process, which alone took a minute on a loaded machine.
    await page.evaluate(() => {
      const files: object[] = [];
      for (let d = 0; d < 100; d++) {
        for (let f = 0; f < 1000; f++) {
          const name = `file${String(f).padStart(4, "0")}.ts`;
          const content = `export const n = ${f};\n`;
          const webkitRelativePath = `huge/src/part${String(d).padStart(3, "0")}/${name}`;
          files.push({ name, type: "", size: content.length, webkitRelativePath, text: async () => content });
        }
      }
      Object.assign(window, { __folder: files });
    });
    const held = await longestHeld(page, async () => {
      await page.evaluate(() => {
        const input = document.querySelector<HTMLInputElement>('input[aria-label="Upload folder"]')!;
        Object.defineProperty(input, "files", { value: (window as unknown as { __folder: File[] }).__folder, configurable: true });
        input.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await page.getByRole("button", { name: "Remove huge/ (50 files)" }).waitFor({ timeout: 120_000 });
      await page.getByText("Added huge/ (50 files). 99950 other files were skipped (binaries, dependencies, or over the size limit).").waitFor();
    });
    expect(held).toBeLessThanOrEqual(LONGEST_HELD_MS);
  }, 240_000);
});
