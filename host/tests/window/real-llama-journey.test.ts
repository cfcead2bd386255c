// A chat in the real window whose reply streams from the real llama-server with the tiny model made from its
// source tree. The test starts the server on the local base address's port under the catalogue id, which the
// app counts as its chat model being up (12 GB of memory make gemma-4-e2b the chat model).
import { join } from "node:path";
import { makeDevRoot } from "@/models/dev-root";
import { freePort } from "@/shell/testing/free-port";
import { makeTinyModel, realServerProgram, startServer, TINY_MODEL, type StartedServer } from "../../../stand-ins/real-llama/real-server.mjs";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

async function journey(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press, signIn } = kit;
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
  await signIn(data.email, data.cloud);
  await click(await composer());
  await type(await composer(), "Say hello");
  await press("Enter");
  await waitFor(() => replies().length > 0 && !streaming(), "the reply", 90_000);
  await report({ step: "reply", text: replies().at(-1)!.querySelector("[data-reply-scope]")?.textContent ?? replies().at(-1)!.textContent });
}

describe("a reply from the real llama-server in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let server: StartedServer | null = null;
  let llamaPort: number;
  let env: Record<string, string>;
  beforeAll(async () => {
    box = sandbox();
    const program = realServerProgram();
    const root = join(box.dir, "vuri-root");
    makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
    llamaPort = await freePort();
    server = await startServer(program, ["-m", makeTinyModel(program), "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", String(llamaPort), "--ctx-size", "8192"]);
    env = { ...box.env, VURI_ROOT: root, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  }, 45 * 60_000);
  afterAll(async () => {
    server?.child.kill("SIGKILL");
  });

  it("streams the model's answer into the thread", async () => {
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=12"],
      env,
      timeoutMs: 180_000,
      data: { email: `real-llama-${Date.now()}@example.com`, cloud: cloud.url, llamaPort },
    });
    const [reply] = reportedSteps(run);
    expect(reply.text).toContain(TINY_MODEL.text);
  });
});
