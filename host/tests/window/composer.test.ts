// The composer's files in the real window with real pointer and key events: "Add files or photos" opens
// the host's chooser (answered by the test) with a PDF, read by the real PDF reader, and a Word document;
// a photo travels to the model as an image part; "Add folder" asks the host for a folder and the model
// gets its files' text; and a passage of a reply, replied to, reaches the model as a block quote.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { buildDocx } from "@/documents/docx";
import { buildPdf } from "@/documents/pdf";
import { crc32 } from "@/documents/zip";
import { makeDevRoot } from "@/models/dev-root";
import { freePort } from "@/bridge/testing/free-port";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

/** A small green PNG: enough for the blob store, the image part and the clipboard. */
function png(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [40, 160, 90]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

/** The page's side: user steps driven through the host's real input events, each reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, waitFor, click, type, press, byText, button, signIn, replyToPassage } = kit;
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const chips = () => [...document.querySelectorAll("[data-slot=composer-chips] button")].map((b) => b.getAttribute("aria-label"));
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  const menuItem = (name: string) => waitFor(() => byText("[role=menuitem]", name), `the menu item "${name}"`);
  const lastUserMessage = async () => {
    const recorded = await (await fetch(`http://127.0.0.1:${data.llamaPort}/_standin/requests?path=/v1/chat/completions`)).json();
    // The chat turns only: titles and the memory pass after each reply are requests of their own.
    const chats = recorded
      .map((r: any) => r.body)
      .filter((body: any) => !/Write a short title|long-term memory/.test(JSON.stringify(body.messages)));
    const user = chats.at(-1).messages.filter((m: any) => m.role === "user").at(-1);
    return user.content;
  };
  const textOf = (content: any) => (typeof content === "string" ? content : content.map((part: any) => part.text ?? "").join(""));
  const sendAndWait = async (text: string) => {
    const before = replies().length;
    await click(await composer());
    await type(await composer(), text);
    await press("Enter");
    await waitFor(() => replies().length > before && !streaming(), "the reply", 60_000);
  };
  const addFiles = async (item: string, expected: number) => {
    // A click that lands while the previous menu is still closing opens nothing; the menu is asked for again.
    await click(await button("Add or change options"));
    if (!(await waitFor(() => byText("[role=menuitem]", item), "the menu", 5_000).catch(() => null))) {
      await click(await button("Add or change options"));
    }
    await click(await menuItem(item));
    await waitFor(() => chips().length >= expected, `${expected} chips`);
    // Choosing the item closes the menu; an Escape that lands while it is still settling can be lost, so ask again.
    for (let attempt = 0; attempt < 3 && document.querySelector("[role=menu]"); attempt++) {
      await press("Escape");
      await waitFor(() => !document.querySelector("[role=menu]"), "the menu to close", 4_000).catch(() => null);
    }
    await waitFor(() => !document.querySelector("[role=menu]"), "the menu to close");
  };

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "files") {
      await addFiles("Add files or photos", 2);
      const shown = chips();
      await sendAndWait("Summarise the attachments");
      await report({ step, chips: shown, after: chips(), sent: textOf(await lastUserMessage()) });
    } else if (step === "photo") {
      await addFiles("Add files or photos", 1);
      const shown = chips();
      await sendAndWait("What is in the photo?");
      const content = await lastUserMessage();
      await report({ step, chips: shown, parts: Array.isArray(content) ? content.map((p: any) => p.type) : typeof content, notice: document.querySelector("[data-slot=notice-banner]")?.textContent ?? null });
    } else if (step === "folder") {
      await addFiles("Add folder", 1);
      const shown = chips();
      await sendAndWait("Review the folder");
      await report({ step, chips: shown, sent: textOf(await lastUserMessage()) });
    } else if (step === "quote") {
      const scope = replies().at(-1)!.querySelector("[data-reply-scope]")!;
      const paragraph = scope.querySelector("p") ?? scope;
      // The passage is selected by the page; the rest is the user's: the Reply button, the reply, Enter.
      await replyToPassage(paragraph, "Say more");
      await press("Enter");
      await waitFor(() => document.querySelector("[data-slot=quote-preview]"), "the staged quote");
      await sendAndWait("Please");
      await report({ step, sent: textOf(await lastUserMessage()) });
    }
  }
}

describe("files, photos, folders and quotes in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let env: Record<string, string>;
  let llamaPort: number;
  let answers: string;
  let photo: string;
  beforeAll(async () => {
    box = sandbox();
    const root = join(box.dir, "vuri-root");
    mkdirSync(root, { recursive: true });
    makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
    const files = join(box.dir, "files");
    mkdirSync(join(files, "proj", "src"), { recursive: true });
    mkdirSync(join(files, "proj", "node_modules", "x"), { recursive: true });
    writeFileSync(join(files, "proj", "src", "a.ts"), "export const a = 1;\n");
    writeFileSync(join(files, "proj", "README.md"), "# The project\n");
    writeFileSync(join(files, "proj", "node_modules", "x", "index.js"), "ignored\n");
    writeFileSync(join(files, "brief.pdf"), buildPdf("Brief", [{ type: "paragraph", inlines: [{ text: "The launch moves to March." }] }]));
    writeFileSync(join(files, "plan.docx"), buildDocx([{ type: "paragraph", inlines: [{ text: "Budget: twelve thousand." }] }]));
    photo = join(files, "photo.png");
    writeFileSync(photo, png(24, 16));
    answers = join(box.dir, "chooser.json");
    writeFileSync(
      answers,
      JSON.stringify({
        files: [[join(files, "brief.pdf"), join(files, "plan.docx")], [photo]],
        folder: [[join(files, "proj")]],
      }),
    );
    const script = join(box.dir, "llama-script.json");
    writeFileSync(
      script,
      JSON.stringify({
        replies: [
          { match: { system: "Write a short title" }, times: "always", text: '{"title": "Files"}' },
          { match: { system: "long-term memory" }, times: "always", text: "{}" },
          { match: { user: "Summarise the attachments" }, text: "The launch moves to March and the budget is twelve thousand." },
        ],
      }),
    );
    llamaPort = await freePort();
    env = { ...box.env, VURI_ROOT: root, STANDIN_LLAMA_SCRIPT: script, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  });
  it("sends a PDF and a Word document, a photo, a folder and a quoted passage", async () => {
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32", `--test-chooser=${answers}`],
      env,
      timeoutMs: 240_000,
      data: { steps: ["sign-in", "files", "photo", "folder", "quote"], email: `files-${Date.now()}@example.com`, cloud: cloud.url, llamaPort },
    });
    const [, files, photoStep, folder, quote] = reportedSteps(run);
    const choosers = run.stdout
      .split("\n")
      .filter((line) => line.startsWith("MORVO-CHOOSER "))
      .map((line) => JSON.parse(line.slice("MORVO-CHOOSER ".length)).mode);
    expect(choosers).toEqual(["files", "files", "folder"]);
    expect(files.chips).toEqual(["Remove brief.pdf", "Remove plan.docx"]);
    expect(files.after).toEqual([]);
    expect(files.sent).toContain("Attached: brief.pdf\n```\n");
    expect(files.sent).toContain("The launch moves to March.");
    expect(files.sent).toContain("Attached: plan.docx\n```\nBudget: twelve thousand.\n```");
    expect(photoStep.chips).toEqual(["Remove photo.png"]);
    expect(photoStep.parts, JSON.stringify(photoStep)).toEqual(["image_url", "text"]);
    expect(folder.chips).toEqual(["Remove proj/ (2 files)"]);
    expect(folder.sent).toContain("--- proj/README.md\n# The project\n");
    expect(folder.sent).toContain("--- proj/src/a.ts\nexport const a = 1;\n");
    expect(folder.sent).not.toContain("node_modules");
    expect(quote.sent).toMatch(/^(\[[^\]]*\]\n)?> .+\n\nSay more\n\nPlease/s);
  });
});
