// The scripted HTTPS hub of the host's download tests (host/tests/fixtures/download_server.mjs), driven
// from Node: one JSON command per line in, one answer per line out. It serves two origins, the hub and a
// file store, with a certificate that names 127.0.0.1 and any host names given.
import { spawn, type ChildProcessByStdio } from "node:child_process";
import { dirname, resolve } from "node:path";
import { createInterface, type Interface } from "node:readline";
import type { Readable, Writable } from "node:stream";
import { fileURLToPath } from "node:url";

const SERVER_SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), "../../../host/tests/fixtures/download_server.mjs");

export interface SeenRequest {
  origin: "hub" | "store";
  method: string;
  path: string;
  range: string | null;
  sent: number;
}

export class DownloadServer {
  private answers: ((line: string) => void)[] = [];
  private constructor(
    private readonly child: ChildProcessByStdio<Writable, Readable, null>,
    lines: Interface,
    readonly port: number,
    readonly storePort: number,
    readonly ca: string,
  ) {
    lines.on("line", (line) => this.answers.shift()?.(line));
  }

  get base(): string {
    return `https://127.0.0.1:${this.port}`;
  }

  static start(hostNames: string[] = []): Promise<DownloadServer> {
    const child = spawn("node", [SERVER_SCRIPT, ...hostNames], { stdio: ["pipe", "pipe", "inherit"] });
    const lines = createInterface({ input: child.stdout });
    return new Promise((done, fail) => {
      child.once("exit", (code) => fail(new Error(`download server exited with ${code}`)));
      lines.once("line", (line) => {
        const hello = JSON.parse(line) as { port: number; storePort: number; ca: string };
        done(new DownloadServer(child, lines, hello.port, hello.storePort, hello.ca));
      });
    });
  }

  command<T = unknown>(request: Record<string, unknown>): Promise<T> {
    return new Promise((done, fail) => {
      this.answers.push((line) => {
        const answer = JSON.parse(line) as { ok: boolean } & T;
        if (answer.ok) done(answer);
        else fail(new Error(line));
      });
      this.child.stdin.write(`${JSON.stringify(request)}\n`);
    });
  }

  route(path: string, options: Record<string, unknown>) {
    return this.command({ op: "route", path, ...options });
  }

  async requests(): Promise<SeenRequest[]> {
    return (await this.command<{ requests: SeenRequest[] }>({ op: "requests" })).requests;
  }

  stop() {
    this.child.stdin.end();
  }
}
