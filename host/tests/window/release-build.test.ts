// The program as a release builds it, without test hooks: it refuses every test switch before it starts,
// holds none of the test hooks' code, and without them it starts, answers the page's first command and
// paints the page. The release build folder sits beside the test build and builds only the application,
// mostly from the compiler cache.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { buildDir, executable, repo, sandbox, until } from "./harness";

const releaseDir = resolve(buildDir, "..", "release-smoke");
const program = join(releaseDir, "morvo-ai-desktop");
const screenColours = join(buildDir, "tests", "screen_colours");

const testSwitches = [
  "--test-script=/dev/null",
  "--test-input",
  "--test-memory-gb=1",
  "--test-update-key=AAAA",
  "--test-chooser=/dev/null",
  "--test-permission-answer=allow",
  "--test-single-instance",
];

function cmake(args: string[]) {
  const env: Record<string, string> = { ...(process.env as Record<string, string>) };
  const launcher: string[] = [];
  if (spawnSync("sh", ["-c", "command -v ccache"]).status === 0) {
    // As scripts/build does, so that this folder's objects are the test build's cache entries.
    launcher.push("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache");
    Object.assign(env, { CCACHE_BASEDIR: repo, CCACHE_NOHASHDIR: "true" });
  }
  const run = (argv: string[]) => {
    const result = spawnSync("cmake", argv, { env, encoding: "utf8", timeout: 1_500_000 });
    expect(result.status, `cmake ${argv.join(" ")}\n${result.stdout}\n${result.stderr}`).toBe(0);
  };
  run(["-S", join(repo, "host"), "-B", releaseDir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DMORVO_TEST_HOOKS=OFF",
       "-DBUILD_TESTING=OFF", ...launcher, ...args]);
  run(["--build", releaseDir, `-j${process.env.MORVO_BUILD_JOBS ?? "3"}`, "--target", "morvo-ai-desktop"]);
}

/** The demangled names of the symbols a program or object file defines, each with nm's type letter. */
function definedSymbols(file: string): { type: string; name: string }[] {
  const result = spawnSync("nm", ["--demangle", "--defined-only", file], { encoding: "utf8", maxBuffer: 1 << 30 });
  expect(result.status, `nm ${file}: ${result.stderr}`).toBe(0);
  return result.stdout.split("\n").flatMap((line) => {
    const found = /^\S*\s+(\S)\s+(.+)$/.exec(line);
    return found ? [{ type: found[1], name: found[2] }] : [];
  });
}

/** The functions the test build compiles from the window's test hooks folder. */
function testHookFunctions(): string[] {
  const objects = join(buildDir, "CMakeFiles", "morvo-ai-desktop.dir", "src", "shell", "testing");
  return readdirSync(objects)
    .filter((name) => name.endsWith(".o"))
    .flatMap((name) => definedSymbols(join(objects, name)))
    .filter((symbol) => symbol.type === "T")
    .map((symbol) => symbol.name);
}

function colours(): number {
  const result = spawnSync(screenColours, [], { encoding: "utf8" });
  expect(result.status, result.stderr).toBe(0);
  return Number(result.stdout.trim());
}

describe("a release build", { timeout: 1_800_000 }, () => {
  beforeAll(() => {
    cmake([]);
    const cache = readFileSync(join(releaseDir, "CMakeCache.txt"), "utf8");
    expect(cache).toMatch(/^MORVO_TEST_HOOKS:BOOL=OFF$/m);
  }, 1_800_000);

  it("answers \"unknown option\" to each test switch and exits before it opens anything", () => {
    for (const testSwitch of testSwitches) {
      const box = sandbox();
      const run = spawnSync(program, [testSwitch], { env: { ...process.env, ...box.env }, encoding: "utf8", timeout: 30_000 });
      expect(run.status, `${testSwitch}: ${run.stderr}`).not.toBe(0);
      expect(run.signal, testSwitch).toBeNull();
      expect(run.stderr).toContain(`unknown option ${testSwitch.split("=")[0]}`);
      expect(existsSync(box.dataHome), `${testSwitch} made a data folder`).toBe(false);
    }
  });

  it("holds none of the test hooks: not their functions, not the test scripts' message handler", () => {
    const hooks = testHookFunctions();
    // Read from the test build, so that a hook added to the folder is checked without being named here.
    expect(hooks.some((name) => name.startsWith("morvo::shell::App::handle_test_message("))).toBe(true);
    expect(hooks.some((name) => name.startsWith("morvo::shell::handle_test_input("))).toBe(true);
    const shipped = new Set(definedSymbols(program).map((symbol) => symbol.name));
    expect(shipped.has("morvo::shell::App::create_window()"), "nm read no function names from the release program").toBe(true);
    expect(hooks.filter((name) => shipped.has(name))).toEqual([]);
    // The name the test scripts' channel is registered under is in the test build and nowhere in a release.
    expect(readFileSync(executable).includes("morvoTest")).toBe(true);
    expect(readFileSync(program).includes("morvoTest")).toBe(false);
  });

  it("starts, paints its window and answers the page's first command", async () => {
    const before = colours();
    const box = sandbox();
    let output = "";
    const child: ChildProcess = spawn(program, [], {
      env: { ...process.env, ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") },
      stdio: ["ignore", "pipe", "pipe"],
    });
    child.stdout!.on("data", (chunk) => (output += chunk));
    child.stderr!.on("data", (chunk) => (output += chunk));
    try {
      // The page renders nothing but its background until the host has answered its first command, the
      // keychain read of the access token (app-shell.tsx): an empty screen shows a colour or two, the
      // rendered page with its text and controls hundreds.
      const painted = await until(
        "the page to render after the host answered it",
        () => {
          if (child.exitCode !== null) throw new Error(`the program ended (${child.exitCode}): ${output}`);
          const now = colours();
          return now > Math.max(before, 2) * 25 ? now : undefined;
        },
        120_000,
      );
      expect(painted).toBeGreaterThan(50);
      expect(child.exitCode).toBeNull();
    } finally {
      child.kill("SIGTERM");
      await until("the program to end", () => (child.exitCode !== null || child.signalCode !== null ? true : undefined), 30_000);
    }
  });
});
