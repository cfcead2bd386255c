// The cloud's reply arrives as newline-delimited JSON, one event a line.

import type { AgentEvent } from "@/records/agent-types";
import { cutUnits } from "@/records/text-cut";

export interface CloudChatRequest {
  url: string;
  token: string;
  body: unknown;
  signal?: AbortSignal;
  fetch?: typeof fetch;
}

function parseLine(line: string): AgentEvent | undefined {
  const trimmed = line.trim();
  if (trimmed === "") return undefined;
  try {
    const value = JSON.parse(trimmed) as unknown;
    return value !== null && typeof value === "object" ? (value as AgentEvent) : undefined;
  } catch {
    return undefined;
  }
}

export async function* streamCloudChat(request: CloudChatRequest): AsyncGenerator<AgentEvent> {
  const doFetch = request.fetch ?? fetch;
  const response = await doFetch(request.url, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${request.token}` },
    body: JSON.stringify(request.body),
    signal: request.signal,
  });
  if (!response.ok || !response.body) {
    let text = "";
    try {
      text = await response.text();
    } catch {
      text = "";
    }
    yield { type: "error", message: `cloud chat failed: HTTP ${response.status} ${cutUnits(text, 200)}` };
    return;
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      let newline = buffer.indexOf("\n");
      while (newline >= 0) {
        const event = parseLine(buffer.slice(0, newline));
        buffer = buffer.slice(newline + 1);
        if (event) {
          yield event;
          if (event.type === "done") return;
        }
        newline = buffer.indexOf("\n");
      }
    }
    const last = parseLine(buffer + decoder.decode());
    if (last) yield last;
  } finally {
    // Stops the download when the reader leaves early (a "done" line, an abort or a consumer that quit).
    reader.cancel().catch(() => {});
  }
}
