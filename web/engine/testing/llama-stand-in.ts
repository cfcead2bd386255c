import { startStandIn, type StandIn } from "./stand-in";

export interface LlamaStandIn extends StandIn {
  baseUrl: string;
  script(replies: object[]): Promise<void>;
  chatRequests(): Promise<any[]>;
}

/**
 * The chat server stand-in, started with the real server's command line on a free port, and `more` of it
 * (["--mmproj", FILE] for a server that takes pictures).
 */
export async function startLlama(more: readonly string[] = []): Promise<LlamaStandIn> {
  const server = await startStandIn(
    "stand-ins/llama-server",
    ["--alias", "test-model", "--host", "127.0.0.1", "--port", "0", "--ctx-size", "4096", "-ngl", "99", ...more],
    /listening on (http:\/\/127\.0\.0\.1:\d+)/,
  );
  const control = async (path: string, init?: RequestInit) => {
    const response = await fetch(`${server.origin}${path}`, init).catch((error: { cause?: { code?: string } }) => {
      // A kept-alive connection the server closed as idle just as this request went out on it (a loaded
      // machine's timers run late): every control request may be sent again, on a new connection.
      if (error?.cause?.code !== "UND_ERR_SOCKET") throw error;
      return fetch(`${server.origin}${path}`, init);
    });
    if (!response.ok) throw new Error(`${path} answered ${response.status}: ${await response.text()}`);
    return response;
  };
  return {
    ...server,
    baseUrl: `${server.origin}/v1`,
    async script(replies) {
      await control("/_standin/script", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ replies }),
      });
      await control("/_standin/requests", { method: "DELETE" });
    },
    async chatRequests() {
      const all = (await (await control("/_standin/requests?path=/v1/chat/completions")).json()) as { body: unknown }[];
      return all.map((r) => r.body);
    },
  };
}
