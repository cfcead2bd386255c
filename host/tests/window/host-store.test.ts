// The page's stored keys in the host's store, in the real window, with the faults a user's disk has: the data
// folder on a small file system of its own (a tmpfs, mounted as root, as the test machines and CI run) that
// the test fills or makes read-only, and a store file the test damages or removes. Each journey chats,
// restarts, and checks that every chat shown as saved is there; a start that can't read the store shows a
// sentence naming the folder and the cause, never the sign-in view.
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, rmSync, writeSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, screenshotDir, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

const FOLDER_NAME = "app.vedadav.desktop";

/** The page's side: steps of data.steps, each reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press, signIn } = kit;
  const messages = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message]")];
  const shown = (m: HTMLElement) => (m.querySelector<HTMLElement>(".prose-vuri") ?? m).innerText.trim();
  const recents = () =>
    [...([...document.querySelectorAll<HTMLElement>("[data-slot=sidebar-group]")]
      .find((group) => group.querySelector("[data-slot=sidebar-group-label]")?.textContent === "Recents")
      ?.querySelectorAll<HTMLElement>("[data-slot=sidebar-menu-button]") ?? [])].filter((item) => item.innerText.trim() !== "View all");
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const control = (what: string) => fetch(`${data.control}/${what}`).then((answer) => answer.text());
  const shell = () => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]");

  // A loaded machine can make the window's watchdog reload a slow page, which runs this script again: the
  // steps already done in this launch are not done twice.
  const steps = data.steps as string[];
  for (let index = Number(sessionStorage.getItem("journey-done") ?? 0); index < steps.length; index++) {
    const step = steps[index];
    await doStep(step);
    sessionStorage.setItem("journey-done", String(index + 1));
  }

  async function doStep(step: string): Promise<void> {
    const [name, argument] = step.split(":");
    if (name === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1`, memoryEnabled: false }));
      // Signed in already when a reload cut this step short after the code went in.
      const ready = await waitFor(() => (shell() ? "shell" : document.querySelector("[data-slot=sign-in-view] input") ? "form" : null), "the sign-in view");
      if (ready === "form") await signIn(data.email, data.cloud);
      await report({ step });
    } else if (name === "send") {
      // A new chat for the first message of a launch that asks for one.
      if (argument.startsWith("new-")) {
        await click(await waitFor(() => kit.byText("button", "New chat"), "New chat"));
        // The chat's composer goes with its view: the one to type in is the new chat's.
        await waitFor(() => messages().length === 0, "the new chat");
      }
      const composer = await waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
      await click(composer);
      await type(composer, argument);
      await press("Enter");
      await waitFor(() => messages().some((m) => shown(m) === `Answer to ${argument}`) && !streaming(), `the answer to ${argument}`);
      await report({ step });
    } else if (name === "chats") {
      // Every chat in the sidebar, opened, with what it shows.
      await waitFor(shell, "the app shell");
      await waitFor(() => recents().length >= Number(argument) && recents(), `${argument} chats in Recents`);
      const chats: Record<string, string[]> = {};
      for (let i = 0; i < recents().length; i++) {
        const entry = recents()[i];
        const title = entry.innerText.trim();
        await click(entry);
        await waitFor(() => messages().length > 0 && !streaming() && messages(), `the messages of ${title}`);
        chats[title] = messages().map(shown);
      }
      await report({ step, chats, signInView: !!document.querySelector("[data-slot=sign-in-view]") });
    } else if (name === "fault") {
      const screen = await waitFor(() => document.querySelector<HTMLElement>("[data-slot=store-fault]"), "the store's sentence");
      if (argument) await kit.screenshots(data.screenshots, argument);
      await report({ step, text: screen.innerText, signInView: !!document.querySelector("[data-slot=sign-in-view]") });
    } else if (name === "start-empty") {
      await click(await waitFor(() => kit.byText("button", "Move Aside and Start Empty"), "Move Aside and Start Empty"));
      await waitFor(() => document.querySelector("[data-slot=sign-in-view]"), "the sign-in view of the empty store");
      await report({ step });
    } else if (name === "synced") {
      // The sync's own store has taken the chat: both messages as rows, nothing waiting to go out, and the
      // mark that the collections and the rows agree (its rows are sealed, so their text can't be read here).
      const bridge = (window as any).__MORVO_INTERNALS__;
      const db = "sqlite:vuri-sync.db";
      const one = async (query: string) => (await bridge.invoke("plugin:sql|select", { db, query, values: [] }))[0];
      await kit.waitForAsync(async () => {
        await bridge.invoke("plugin:sql|load", { db });
        const messages = await one("SELECT count(*) AS n FROM messages WHERE deleted = 0");
        const outgoing = await one("SELECT count(*) AS n FROM outgoing_ops");
        const settled = await one("SELECT count(*) AS n FROM sync_meta WHERE key = 'settled'");
        return messages.n >= Number(argument) && outgoing.n === 0 && settled.n === 1;
      }, `${argument} messages in the sync's store`, 60_000);
      await report({ step });
    } else if (name === "fill" || name === "free") {
      await report({ step, answer: await control(name) });
    } else if (name === "notice") {
      const notice = await waitFor(() => document.querySelector<HTMLElement>("[data-slot=notice-banner]"), "the notice");
      if (argument) await kit.screenshots(data.screenshots, argument);
      await report({ step, text: notice.innerText });
    } else if (name === "no-notice") {
      await waitFor(() => !document.querySelector("[data-slot=notice-banner]"), "the notice to go");
      await report({ step });
    }
  }
}

/** A tmpfs of `mb` MiB over `dir`; false where this machine can't mount one (not root). */
function mountSmall(dir: string, mb: number): boolean {
  mkdirSync(dir, { recursive: true });
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${mb}m,mode=0755`, "tmpfs", dir], { stdio: "pipe" });
    return true;
  } catch {
    return false;
  }
}

function fill(dir: string): void {
  const fd = openSync(join(dir, "filler"), "a");
  let block = Buffer.alloc(1 << 20, 120);
  for (;;) {
    try {
      writeSync(fd, block);
    } catch {
      if (block.length === 1) break;
      block = block.subarray(0, block.length >> 1);
    }
  }
  closeSync(fd);
}

const canMount = (() => {
  const probe = join(sandbox().dir, "probe");
  const mounted = mountSmall(probe, 1);
  if (mounted) execFileSync("umount", [probe]);
  return mounted;
})();

describe.skipIf(!canMount)("the page's stored keys on a small disk of their own", { timeout: 600_000 }, () => {
  const cloud = withCloud();
  let control: Server;
  let controlUrl = "";
  let current: Sandbox;
  const mounts: string[] = [];

  beforeAll(async () => {
    // The page asks the test to fill or free the disk while it runs.
    control = createServer((request, response) => {
      const disk = current.dataHome;
      if (request.url === "/fill") fill(disk);
      if (request.url === "/free") rmSync(join(disk, "filler"), { force: true });
      response.writeHead(200, { "access-control-allow-origin": "*" }).end("ok");
    });
    await new Promise<void>((done) => control.listen(0, "127.0.0.1", done));
    controlUrl = `http://127.0.0.1:${(control.address() as { port: number }).port}`;
  });
  afterAll(async () => {
    await new Promise((done) => control.close(done));
    for (const dir of mounts) execFileSync("umount", ["-l", dir]);
  });

  async function rig(email: string) {
    const box = sandbox();
    current = box;
    expect(mountSmall(box.dataHome, 48)).toBe(true);
    mounts.push(box.dataHome);
    const chat = await scriptedChat(box, [
      { match: { system: "Write a short title", any: "new-other" }, times: "always", text: '{"title": "Other chat"}' },
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "Saved chat"}' },
      { match: { system: "long-term memory" }, times: "always", text: "{}" },
      ...["first", "second", "third", "fourth", "new-other"].map((text) => ({ match: { user: text }, times: "always", text: `Answer to ${text}` })),
    ]);
    const folder = join(box.dataHome, FOLDER_NAME);
    const launch = async (steps: string[]) =>
      reportedSteps(
        await runInPage(box, journey, {
          args: ["--test-input", "--test-memory-gb=32"],
          env: chat.env,
          timeoutMs: 180_000,
          data: { steps, email, cloud: cloud.url, llamaPort: chat.llamaPort, control: controlUrl, screenshots: screenshotDir() },
        }),
      );
    const launchRaw = (steps: string[]) =>
      runInPage(box, journey, {
        args: ["--test-input", "--test-memory-gb=32"],
        env: chat.env,
        timeoutMs: 180_000,
        data: { steps, email, cloud: cloud.url, llamaPort: chat.llamaPort, control: controlUrl, screenshots: screenshotDir() },
      });
    return { box, folder, launch, launchRaw };
  }

  const chatsOf = (steps: any[]) => steps.find((s) => s.step.startsWith("chats")).chats as Record<string, string[]>;

  it("says a full disk at start and while running, keeps what is shown, and finds every chat after a restart", async () => {
    const { box, folder, launch, launchRaw } = await rig("full@example.com");
    await launch(["sign-in", "send:first"]);

    fill(box.dataHome);
    const atStart = await launch(["fault:store-full-start"]);
    const sentence = atStart.at(-1);
    expect(sentence.text).toContain("full");
    expect(sentence.text).toContain(folder);
    expect(sentence.text).not.toMatch(/Mac/);
    expect(sentence.signInView).toBe(false);
    rmSync(join(box.dataHome, "filler"));

    // Signed in still, the chat still there; the disk fills while the user chats.
    const running = await launch(["chats:1", "send:second", "fill", "send:third", "notice:store-full-notice", "free", "send:fourth", "no-notice"]);
    expect(chatsOf(running)).toEqual({ "Saved chat": ["first", "Answer to first"] });
    const notice = running.find((s) => s.step.startsWith("notice")).text;
    expect(notice).toContain("is full");
    expect(notice).toContain(folder);
    expect(notice).not.toMatch(/Mac/);

    const after = await launch(["chats:1"]);
    expect(chatsOf(after)).toEqual({
      "Saved chat": ["first", "Answer to first", "second", "Answer to second", "third", "Answer to third", "fourth", "Answer to fourth"],
    });

    // The disk full again when the window closes: the last write is tried once more and either lands (the
    // web view may free some room as it closes) or is said before the window goes; never lost unsaid.
    const closing = await launchRaw(["chats:1", "fill", "send:new-other", "fill"]);
    expect(closing.code).toBe(0);
    expect(closing.reports.find((report: any) => report.scriptError)).toBeUndefined();
    const said = closing.prompts.find((line) => line.includes("Your last changes couldn't be saved"));
    rmSync(join(box.dataHome, "filler"));
    const reopened = chatsOf(await launch(["chats:1"]));
    if (said) expect(said).toContain(`The disk that holds ${folder} is full`);
    else expect(reopened).toMatchObject({ "Other chat": ["new-other", "Answer to new-other"] });
  });

  it("says a read-only data folder at start without signing out, and opens whole once it is writable", async () => {
    const { box, folder, launch } = await rig("read-only@example.com");
    await launch(["sign-in", "send:first"]);
    execFileSync("mount", ["-o", "remount,ro", box.dataHome]);
    const atStart = await launch(["fault:store-read-only"]);
    expect(atStart.at(-1).text).toContain("read-only");
    expect(atStart.at(-1).text).toContain(folder);
    expect(atStart.at(-1).signInView).toBe(false);
    execFileSync("mount", ["-o", "remount,rw", box.dataHome]);
    expect(chatsOf(await launch(["chats:1"]))).toEqual({ "Saved chat": ["first", "Answer to first"] });
  });

  it("says a damaged store, and on the user's word moves it aside, never deleting it; the synced chat comes back at sign-in", async () => {
    const { folder, launch } = await rig("damaged@example.com");
    await launch(["sign-in", "send:first", "synced:2"]);
    const file = join(folder, "vuri-store.db");
    const fd = openSync(file, "r+");
    writeSync(fd, Buffer.alloc(8192, 0x5a), 0, 8192, 0);
    closeSync(fd);
    const damaged = readFileSync(file);
    const steps = await launch(["fault:store-damaged", "start-empty", "sign-in", "chats:1"]);
    const sentence = steps.find((s) => s.step.startsWith("fault"));
    expect(sentence.text).toContain("damaged");
    expect(sentence.text).toContain(file);
    expect(sentence.signInView).toBe(false);
    const aside = readdirSync(folder).filter((name) => name.startsWith("vuri-store-set-aside-") && name.endsWith(".db"));
    expect(aside).toHaveLength(1);
    expect(readFileSync(join(folder, aside[0])).equals(damaged)).toBe(true);
    // The empty store signs the user out; signed in again, the sync's own store gives the chat back.
    expect(Object.values(chatsOf(steps))).toEqual([["first", "Answer to first"]]);
  });

  it("says a store that went missing after the copy, and does not copy the older values again", async () => {
    const { folder, launch } = await rig("missing@example.com");
    await launch(["sign-in", "send:first"]);
    for (const name of readdirSync(folder)) if (name.startsWith("vuri-store.db")) rmSync(join(folder, name));
    const steps = await launch(["fault:store-missing"]);
    expect(steps.at(-1).text).toContain("missing");
    expect(steps.at(-1).text).toContain(join(folder, "vuri-store.db"));
    expect(steps.at(-1).signInView).toBe(false);
    expect(existsSync(join(folder, "vuri-store.db"))).toBe(false);
  });
});
