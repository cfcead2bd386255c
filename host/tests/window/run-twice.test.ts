// ./run as a user runs it: with its build's record of what it last built removed, ./run configures and
// builds the program itself (the compiler and make find nothing to redo when it configures as scripts/build
// did). The window opens the cloud stand-in's sign-in page in the browser (a link only a program built with
// the stand-in's origin opens), a second ./run hands the sign-in link to that window without building
// anything or touching the program it runs from, and the window is then signed in. With nothing changed, the
// build ./run makes skips both steps.
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, readlinkSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { builtCloudPort } from "./cloud-stand-in";
import { buildDir, executable as program, repo, sandbox, until, writePageScript, type PageBody } from "./harness";

function windowPids(): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === program) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

const fingerprint = () => ({ inode: statSync(program).ino, sha256: createHash("sha256").update(readFileSync(program)).digest("hex") });

// The user presses "Continue with Google" and, once the browser has sent them back, sees their address.
const signIn: PageBody = async (report, _host, _data, { click, waitFor }) => {
  const google = await waitFor(
    () => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Continue with Google" && !b.disabled),
    "the Google button",
  );
  await click(google);
  // A link the program refuses to open ends in the page's failure text, and the journey with it.
  const menu = await waitFor(
    () => document.querySelector("[data-slot=account-menu]") ?? (document.body.innerText.includes("Sign-in failed") ? "failed" : null),
    "the account menu",
    600_000,
  );
  if (menu === "failed") throw new Error(`the sign-in page was not opened: ${document.body.innerText}`);
  await waitFor(() => (menu.textContent?.includes("@") ? menu : null), "the address in the account menu", 600_000);
  await report({ menu: menu.textContent });
};

describe("./run", { timeout: 1_800_000 }, () => {
  it("opens the stand-in's sign-in page; run again with the sign-in link, it hands the link to the open window and builds nothing", async () => {
    expect(windowPids()).toEqual([]);
    const box = sandbox();
    const env = { ...process.env, ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
    rmSync(join(buildDir, ".host-inputs"), { force: true });
    const script = writePageScript(box.dir, signIn);
    // The test switches reach the program through ./run; --test-single-instance keeps the window's name on
    // the session bus, as a window without test switches has it.
    const first = spawn(join(repo, "run"), [`--test-script=${script}`, "--test-single-instance", "--test-input"], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    let firstOutput = "";
    first.stdout.on("data", (c) => (firstOutput += c));
    first.stderr.on("data", (c) => (firstOutput += c));
    const firstEnded = new Promise<number | null>((done) => first.once("exit", (code) => done(code)));
    try {
      const opened = await until(
        "the stand-in's sign-in page to be opened in the browser",
        () => {
          if (first.exitCode !== null) throw new Error(`./run ended (${first.exitCode}) before a link was opened:\n${firstOutput}`);
          return box.opened()[0];
        },
        1_500_000,
      );
      const page = new URL(opened);
      expect(`${page.protocol}//${page.host}`).toBe(`http://127.0.0.1:${builtCloudPort()}`);
      const [pid] = windowPids();
      expect(pid).toBeGreaterThan(0);
      const before = fingerprint();

      // The browser: the stand-in's page asks for an address, and answers it with the sign-in link.
      page.searchParams.set("email", "run-journey@example.com");
      const answer = await fetch(page, { redirect: "manual" });
      expect(answer.status).toBe(302);
      const link = answer.headers.get("location")!;
      expect(link).toMatch(/^vedadav-desktop:\/\/auth\?.*code=/);

      const second = spawnSync(join(repo, "run"), [link], { env, encoding: "utf8", timeout: 120_000 });
      expect(second.status, second.stderr).toBe(0);
      expect(second.stdout).toContain("Morvo AI is already running: its window was brought forward.");
      expect(second.stdout + second.stderr).not.toMatch(/Building|Installing|Linking|vite/);
      expect(windowPids()).toEqual([pid]);
      expect(fingerprint()).toEqual(before);

      // The page script ends once the window shows the address, and the window with it.
      expect(await firstEnded, firstOutput).toBe(0);
      expect(firstOutput).toContain('MORVO-TEST {"menu":"run-journey@example.com"}');
      expect(firstOutput).toContain("cloud stand-in listening on http://127.0.0.1:");

      const build = spawnSync(join(repo, "scripts/build"), ["--app"], { env, encoding: "utf8", timeout: 300_000 });
      expect(build.status, build.stderr).toBe(0);
      expect(build.stdout).toContain("page unchanged: not rebuilt");
      expect(build.stdout).toContain("host unchanged: not rebuilt");
      expect(fingerprint()).toEqual(before);
    } finally {
      for (const pid of windowPids()) process.kill(pid, "SIGTERM");
      if (first.exitCode === null && first.signalCode === null) {
        await Promise.race([firstEnded, new Promise((done) => setTimeout(done, 30_000))]);
        if (first.exitCode === null && first.signalCode === null) process.kill(-first.pid!, "SIGKILL");
      }
    }
  });
});
