// Self-update in the real window: the built program copied into a temporary per-user install as 0.1.0,
// the update host's stand-in offering 0.2.0 over https. After sign-in the update is found and downloaded,
// the toast offers a restart, and a real click on "Restart" installs it and runs the new program with the
// same arguments. A release signed with another key is never offered, and the process plugin still refuses
// to end the application for the page.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { executable, repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");
const machine = process.arch === "arm64" ? "aarch64" : "x86_64";
const PLATFORM = `linux-${machine}`;

interface UpdateHost {
  base: string;
  ca: string;
  requests(): Promise<string[]>;
  stop(): void;
}

function startUpdateHost(dir: string): Promise<UpdateHost> {
  const child: ChildProcess = spawn(process.execPath, [join(repo, "stand-ins", "update-server", "server.mjs"), "--dir", dir, "--https"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`the update stand-in ended with ${code}`)));
    child.stdout!.setEncoding("utf8").once("data", (line: string) => {
      const { port, ca } = JSON.parse(line);
      const base = `https://127.0.0.1:${port}`;
      resolve({
        base,
        ca,
        // Read with curl, which trusts the stand-in's own certificate.
        requests: async () => JSON.parse(spawnSync("curl", ["-s", "--cacert", ca, `${base}/test/requests`], { encoding: "utf8" }).stdout),
        stop: () => child.kill("SIGTERM"),
      });
    });
  });
}

function minisign(args: string[]) {
  const result = spawnSync("minisign", args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`minisign ${args.join(" ")} failed: ${result.stderr}`);
}

/** A per-user install of the built program as 0.1.0: ROOT/versions/0.1.0 and ROOT/current. */
function installCopy(box: Sandbox) {
  const root = join(box.dir, "home", ".local", "lib", "morvo-ai-desktop");
  mkdirSync(join(root, "versions", "0.1.0"), { recursive: true });
  const program = join(root, "versions", "0.1.0", "morvo-ai-desktop");
  copyFileSync(executable, program);
  chmodSync(program, 0o755);
  symlinkSync("versions/0.1.0", join(root, "current"));
  return { root, program: join(root, "current", "morvo-ai-desktop"), versions: () => readdirSync(join(root, "versions")).sort() };
}

/** Publishes 0.2.0, a program that writes its arguments to `record`, signed with `key`. */
function publish(dir: string, base: string, key: string, record: string) {
  const release = join(dir, "release");
  mkdirSync(release, { recursive: true });
  writeFileSync(join(release, "morvo-ai-desktop"), `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}'\n`);
  chmodSync(join(release, "morvo-ai-desktop"), 0o755);
  const tarball = join(dir, "morvo-ai-desktop-0.2.0.tar.gz");
  const tar = spawnSync("tar", ["-C", release, "-czf", tarball, "morvo-ai-desktop"]);
  if (tar.status !== 0) throw new Error("tar failed");
  minisign(["-S", "-s", key, "-m", tarball, "-t", `morvo-ai-desktop 0.2.0 ${PLATFORM}`]);
  writeFileSync(
    join(dir, "latest.json"),
    JSON.stringify({
      version: "0.2.0",
      notes: "Faster replies",
      platforms: { [PLATFORM]: { url: `${base}/releases/morvo-ai-desktop-0.2.0.tar.gz`, signature: readFileSync(`${tarball}.minisig`).toString("base64") } },
    }),
  );
}

async function page(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, user: PageKit): Promise<void> {
  localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: "http://127.0.0.1:9/v1" }));
  await user.signIn(data.email, data.cloud);
  const toast = () => [...document.querySelectorAll<HTMLElement>("[data-sonner-toast]")].find((t) => t.innerText.includes("is ready"));
  if (data.expectToast) {
    const shown = await user.waitFor(toast, "the update toast", 90_000);
    await report({ step: "toast", text: shown.innerText });
    const restart = [...shown.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === "Restart");
    // The toast slides in; the click waits until it stands still.
    let last = "";
    await user.waitFor(() => {
      const box = JSON.stringify(restart!.getBoundingClientRect());
      const still = box === last;
      last = box;
      return still && shown.dataset.mounted === "true";
    }, "the toast to settle");
    await user.sleep(300);
    await user.screenshots(data.screenshots, "update-toast");
    const box = restart!.getBoundingClientRect();
    await report({ step: "clicking", at: [box.left, box.top, box.width, box.height] });
    await user.click(restart!);
    // The window goes away and the new version starts in its place; nothing more runs here.
    await user.sleep(60_000);
    const toasts = [...document.querySelectorAll<HTMLElement>("[data-sonner-toast]")].map((t) => t.innerText);
    await report({ step: "still running", toasts });
  } else {
    // Past the first check (15 s after start) with room to spare.
    await user.sleep(25_000);
    let exit: string;
    try {
      await (window as any).__MORVO_INTERNALS__.invoke("plugin:process|exit");
      exit = "allowed";
    } catch (error) {
      exit = String(error);
    }
    await report({ step: "no toast", toast: toast()?.innerText ?? null, exit });
  }
}

describe("self-update", { timeout: 300_000 }, () => {
  let box: Sandbox;
  const cloud = withCloud();

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    box = sandbox();
    minisign(["-G", "-W", "-p", join(box.dir, "ours.pub"), "-s", join(box.dir, "ours.key")]);
    minisign(["-G", "-W", "-p", join(box.dir, "theirs.pub"), "-s", join(box.dir, "theirs.key")]);
  });
  const run = async (name: string, signingKey: string, expectToast: boolean) => {
    const dir = join(box.dir, name);
    mkdirSync(dir, { recursive: true });
    const install = installCopy({ ...box, dir });
    const updateHost = await startUpdateHost(dir);
    const record = join(dir, "relaunched-with.txt");
    publish(dir, updateHost.base, join(box.dir, signingKey), record);
    const args = ["--test-input", `--test-update-key=${readFileSync(join(box.dir, "ours.pub")).toString("base64")}`];
    try {
      const launched = await runInPage(box, page, {
        program: install.program,
        args,
        env: {
          MORVO_UPDATE_URL: `${updateHost.base}/downloads/mac/latest.json`,
          MORVO_TEST_CA_FILE: updateHost.ca,
          MORVO_SECRET_STORE_FILE: join(dir, "secrets.json"),
          XDG_DATA_HOME: join(dir, "data"),
        },
        timeoutMs: 200_000,
        data: { expectToast, screenshots: SCREENSHOTS, email: `${name}@example.com`, cloud: cloud.url },
      });
      return { launched, install, record, args, requests: await updateHost.requests() };
    } finally {
      updateHost.stop();
    }
  };

  it("finds, downloads and installs a newer signed version, then comes back as it with the same arguments", async () => {
    const { launched, install, record, args, requests } = await run("signed", "ours.key", true);
    const reports = reportedSteps(launched);
    expect(reports.map((r) => r.step), JSON.stringify(reports)).toEqual(["toast", "clicking"]);
    expect(reports[0].text).toContain("Morvo AI 0.2.0 is ready");
    expect(reports[0].text).toContain("Restart to finish updating.");
    for (const theme of ["light", "dark"]) expect(existsSync(join(SCREENSHOTS, `update-toast-${theme}.png`))).toBe(true);
    expect(existsSync(record), `the new version did not start; stderr:\n${launched.stderr}`).toBe(true);
    const relaunchedWith = readFileSync(record, "utf8").trim().split("\n");
    expect(relaunchedWith.slice(1)).toEqual(args);
    expect(relaunchedWith[0]).toMatch(/^--test-script=/);
    expect(readlinkSync(join(install.root, "current"))).toBe("versions/0.2.0");
    expect(install.versions()).toEqual(["0.1.0", "0.2.0"]);
    expect(requests).toEqual(["/downloads/mac/latest.json", "/releases/morvo-ai-desktop-0.2.0.tar.gz"]);
  });

  it("never offers a release signed with another key, and still refuses to let the page end the application", async () => {
    const { launched, install, requests } = await run("other-key", "theirs.key", false);
    const [report] = reportedSteps(launched);
    expect(report).toEqual({ step: "no toast", toast: null, exit: expect.stringContaining("plugin:process|exit") });
    expect(report.exit).not.toBe("allowed");
    expect(install.versions()).toEqual(["0.1.0"]);
    expect(readlinkSync(join(install.root, "current"))).toBe("versions/0.1.0");
    // The manifest was read; the release itself was never fetched.
    expect(requests).toEqual(["/downloads/mac/latest.json"]);
  });
});
