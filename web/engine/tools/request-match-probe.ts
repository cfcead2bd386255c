// Asks the cloud how likely a tool call matches what the user asked for. Any failure answers nothing:
// the check may add a warning to a card, but must never hold one up.

export interface CloudSettings {
  cloudUrl: string;
  cloudToken: string;
}

export interface RequestMatchBody {
  userRequest: string;
  toolName: string;
  callSummary: string;
  context?: string;
}

export type RequestMatchClient = (body: RequestMatchBody) => Promise<number | undefined>;

export const REQUEST_MATCH_TIMEOUT_MS = 4000;

/** The cloud's base address: the chat address without its trailing "/chat". */
export function cloudBase(cloudUrl: string): string {
  return cloudUrl.replace(/\/chat\/?$/, "");
}

export function requestMatchProbe(
  settings: CloudSettings,
  getToken: () => Promise<string | null | undefined>,
  signal?: AbortSignal,
  fetchImpl: typeof fetch = fetch,
): RequestMatchClient | undefined {
  if (!settings.cloudUrl) return undefined;
  return async (body) => {
    let token: string | null | undefined;
    try {
      token = (await getToken()) || settings.cloudToken;
    } catch {
      token = settings.cloudToken;
    }
    if (!token) return undefined;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), REQUEST_MATCH_TIMEOUT_MS);
    const onAbort = () => controller.abort();
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      if (signal?.aborted) return undefined;
      const response = await fetchImpl(`${cloudBase(settings.cloudUrl)}/safety/request-match`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
        body: JSON.stringify(body),
        signal: controller.signal,
      });
      if (!response.ok) return undefined;
      const answer = (await response.json()) as { probability?: unknown } | null;
      const probability = answer?.probability;
      return typeof probability === "number" && Number.isFinite(probability) ? probability : undefined;
    } catch {
      return undefined;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    }
  };
}
