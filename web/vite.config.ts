import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { deriveCloudBuildEnv } from "./sync/cloud-build-env.ts";

const root = fileURLToPath(new URL(".", import.meta.url));

// One cloud address is enough to build against: the page reads the rest from the variables derived here.
const cloud = deriveCloudBuildEnv(process.env);
if (cloud instanceof Error) throw cloud;
Object.assign(process.env, cloud);

// The version the page shows is the host's packaged one, so the two never disagree.
const hostConfig = JSON.parse(readFileSync(new URL("../host/config/morvo.conf.json", import.meta.url), "utf8")) as { version: string };

// Window test files that start the cloud stand-in on the page's fixed port, or ./run, cannot run beside
// each other; the rest can. Read from the files themselves, so a new file lands in the right group.
const WINDOW_TESTS = fileURLToPath(new URL("../host/tests/window", import.meta.url));
const WINDOW_FILES_ONE_AT_A_TIME = readdirSync(WINDOW_TESTS).filter(
  (name) => name.endsWith(".test.ts") && /cloud-stand-in|join\(repo, "run"\)/.test(readFileSync(`${WINDOW_TESTS}/${name}`, "utf8")),
);

export default defineConfig({
  root,
  define: { __APP_VERSION__: JSON.stringify(hostConfig.version) },
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: [
      { find: "@", replacement: root },
      // Combines the Markdown tokenizer's syntax extensions once per list instead of once per block read.
      { find: /^micromark-util-combine-extensions$/, replacement: `${root}kit/combined-extensions.ts` },
    ],
  },
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true },
  test: {
    // A poll waits for what it names; the second of the runner's own default is missed by a loaded machine
    // long before anything is wrong. A poll that should fail still fails, only later.
    expect: { poll: { timeout: 15_000 } },
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          include: ["**/*.test.{ts,tsx}"],
          exclude: ["node_modules/**", "dist/**", "e2e/**"],
          environment: "node",
          // Several suites drive real child processes (host dispatcher, stand-in servers) and wait up to
          // 10 s for them; a loaded CI machine must not trip the runner's limit first.
          testTimeout: 30_000,
        },
      },
      {
        extends: true,
        test: {
          name: "e2e",
          include: ["e2e/**/*.test.ts"],
          exclude: ["e2e/thread-view.test.ts", "e2e/app-shell.test.ts", "e2e/tasks-view.test.ts", "e2e/message-actions.test.ts", "e2e/voice-call.test.ts", "e2e/devices-panel.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The devices panel's page links a scripted phone case by case against its own cloud stand-in; on
        // its own it runs beside the other Chromium files instead of after them.
        extends: true,
        test: {
          name: "devices-page",
          include: ["e2e/devices-panel.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The thread view's page builds itself and drives a controller against the chat server stand-in
        // for minutes; as a project of its own it runs beside the other Chromium files.
        extends: true,
        test: {
          name: "thread-page",
          include: ["e2e/thread-view.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The app shell's page builds itself and opens a fresh browser context per case; on its own it
        // runs beside the other Chromium files instead of after them.
        extends: true,
        test: {
          name: "shell-page",
          include: ["e2e/app-shell.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The Scheduled screen's page builds itself and drives the cloud stand-in for a few minutes; on its
        // own it runs beside the other Chromium files.
        extends: true,
        test: {
          name: "tasks-page",
          include: ["e2e/tasks-view.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The message actions' page builds itself and opens a fresh browser context per case, like the
        // thread view's; on its own it runs beside the other Chromium files.
        extends: true,
        test: {
          name: "actions-page",
          include: ["e2e/message-actions.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The call screen's page draws its aura in software here and opens a fresh browser context per
        // case; on its own it runs beside the other Chromium files.
        extends: true,
        test: {
          name: "voice-page",
          include: ["e2e/voice-call.test.ts"],
          environment: "node",
          testTimeout: 90_000,
          hookTimeout: 120_000,
        },
      },
      {
        // Programs that speak the outside services' protocols; their tests need nothing but Node, so they
        // use the global test functions instead of importing the runner from a folder without packages.
        extends: true,
        test: {
          name: "stand-ins",
          dir: fileURLToPath(new URL("../stand-ins", import.meta.url)),
          include: ["**/*.test.{ts,mjs}"],
          globals: true,
          environment: "node",
          testTimeout: 30_000,
        },
      },
      {
        // The real host window under Xvfb, for files that need the machine to themselves: the cloud
        // stand-in on the fixed port the embedded page was built for, or ./run itself. One at a time.
        extends: true,
        test: {
          name: "window",
          dir: WINDOW_TESTS,
          include: WINDOW_FILES_ONE_AT_A_TIME,
          globals: true,
          environment: "node",
          testTimeout: 120_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
      {
        // Every other window file, side by side, each with a display and session bus of its own.
        extends: true,
        test: {
          name: "window-beside",
          dir: WINDOW_TESTS,
          include: ["**/*.test.ts"],
          exclude: WINDOW_FILES_ONE_AT_A_TIME,
          setupFiles: [`${WINDOW_TESTS}/own-display.ts`],
          globals: true,
          environment: "node",
          testTimeout: 120_000,
          hookTimeout: 120_000,
        },
      },
    ],
  },
});
