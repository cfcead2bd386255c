// Stored threads of any length for the window tests and benchmarks that open long chats: one value in the
// page's "vuri:threads" form, each message marked with its place so a check can tell which one it sees.

const hex = (value: number) => value.toString(16).padStart(20, "0");

const ANSWER =
  "Here is what I found about **item {n}**: the [notes](https://example.org/{n}) agree with the plan, " +
  "and the `config` needs one change.\n\n- first point of {n}\n- second point\n\n```ts\nconst item = {n};\n```";

export interface StoredMessage {
  id: string;
  role: "user" | "assistant";
  text: string;
  createdAt: number;
}

/**
 * A thread of `count` messages, alternating question and answer. `short` makes one-line messages (long
 * scrolls stay quick); otherwise answers carry the usual mix of Markdown.
 */
export function storedThread(title: string, count: number, options: { idSeed?: number; short?: boolean } = {}) {
  const seed = options.idSeed ?? 1;
  const start = Date.UTC(2026, 0, 1);
  const messages: StoredMessage[] = Array.from({ length: count }, (_, index) => {
    const user = index % 2 === 0;
    const text = options.short
      ? `${user ? "Question" : "Answer"} #${index}`
      : user
        ? `Question #${index}: how does item ${index} look?`
        : `${ANSWER.replaceAll("{n}", String(index))}\n\nAnswer #${index}.`;
    return { id: `msg${hex(seed * 1_000_000 + index)}`, role: user ? "user" : "assistant", text, createdAt: start + index * 1000 };
  });
  return { id: `thr${hex(seed)}`, title, updatedAt: start + count * 1000, messages };
}

/** A stored thread whose last message is a reply of about `bytes` of the usual Markdown, ending in a marker. */
export function threadWithLongReply(bytes: number) {
  const thread = storedThread("A long report", 2, { idSeed: 54 });
  const section = (n: number) =>
    `## Part ${n}\n\nThe **figures** for part ${n} match the [plan](https://example.org/${n}), with \`notes\` below.\n\n` +
    `- first point of ${n}\n- second point\n  - nested\n\n| A | B |\n| --- | --- |\n| ${n} | ${n + 1} |\n\n\`\`\`ts\nconst part = ${n};\n\`\`\`\n\n`;
  let text = "";
  for (let n = 0; text.length < bytes; n++) text += section(n);
  thread.messages[1].text = `${text}The end of the report.`;
  return thread;
}
