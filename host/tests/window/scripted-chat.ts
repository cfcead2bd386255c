// A development root whose chat server is the scripted stand-in, for window tests that chat: the
// environment the application needs and a free port for the server it starts.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeDevRoot } from "@/models/dev-root";
import { freePort } from "@/bridge/testing/free-port";
import { repo, type Sandbox } from "./harness";

export async function scriptedChat(box: Sandbox, replies: object[]): Promise<{ env: Record<string, string>; llamaPort: number }> {
  const root = join(box.dir, "vuri-root");
  mkdirSync(root, { recursive: true });
  makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
  const script = join(box.dir, "llama-script.json");
  writeFileSync(script, JSON.stringify({ replies }));
  return {
    env: { ...box.env, VURI_ROOT: root, STANDIN_LLAMA_SCRIPT: script, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") },
    llamaPort: await freePort(),
  };
}
