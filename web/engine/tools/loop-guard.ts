// Stops a reply that calls tools too often or repeats the call it just made.

export type GuardCheck =
  | { ok: true }
  | { ok: false; action: "force-answer"; reason: "max-calls" | "duplicate-call" | "max-rounds"; message: string };

export interface GuardCall {
  toolName: string;
  input?: unknown;
}

/** Key order and undefined fields must not make two equal calls look different. */
export function canonicalJson(value: unknown): string {
  if (value === null || typeof value !== "object") return JSON.stringify(value) ?? "null";
  if (typeof (value as { toJSON?: unknown }).toJSON === "function") {
    return canonicalJson((value as { toJSON(): unknown }).toJSON());
  }
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  const entries = Object.entries(value as Record<string, unknown>)
    .filter(([, v]) => v !== undefined)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonicalJson(v)}`).join(",")}}`;
}

export function loopStoppedText(message: string): string {
  return `The tool loop was stopped: ${message} Do not call this tool again with the same input; answer the user now from what you have.`;
}

export class ToolLoopGuard {
  private rounds = 0;
  private calls = 0;
  private lastCallKey: string | undefined;

  constructor(
    readonly maxRounds = 8,
    readonly maxCalls = 24,
  ) {}

  get state(): { rounds: number; calls: number } {
    return { rounds: this.rounds, calls: this.calls };
  }

  observe(call: GuardCall): GuardCheck {
    this.calls += 1;
    if (this.calls > this.maxCalls) {
      return { ok: false, action: "force-answer", reason: "max-calls", message: `more than ${this.maxCalls} tool calls` };
    }
    const key = `${call.toolName}:${canonicalJson(call.input ?? null)}`;
    if (key === this.lastCallKey) {
      return {
        ok: false,
        action: "force-answer",
        reason: "duplicate-call",
        message: `the same tool call (${call.toolName}) was repeated with the same input`,
      };
    }
    this.lastCallKey = key;
    return { ok: true };
  }

  observeRound(calls: readonly GuardCall[]): GuardCheck {
    if (calls.length === 0) return { ok: true };
    this.rounds += 1;
    if (this.rounds > this.maxRounds) {
      return {
        ok: false,
        action: "force-answer",
        reason: "max-rounds",
        message: `more than ${this.maxRounds} tool rounds`,
      };
    }
    for (const call of calls) {
      const check = this.observe(call);
      if (!check.ok) return check;
    }
    return { ok: true };
  }
}
