import type { ModelMessage as ToolkitMessage } from "ai";

// The messages a local loop sends to a model, and the text of one of them.

export type ModelMessagePart = { type: "image"; image: string } | { type: "text"; text: string };

export interface ModelMessage {
  role: "user" | "assistant";
  content: string | ModelMessagePart[];
}

export function messageText(message: ModelMessage, separator: string): string {
  if (typeof message.content === "string") return message.content;
  return message.content
    .filter((part): part is { type: "text"; text: string } => part.type === "text")
    .map((part) => part.text)
    .join(separator);
}

/** The toolkit's form: assistant turns as plain text, user turns with their images. */
export function toToolkitMessages(messages: readonly ModelMessage[]): ToolkitMessage[] {
  return messages.map((message): ToolkitMessage => {
    if (message.role === "assistant") return { role: "assistant", content: messageText(message, "\n") };
    return { role: "user", content: message.content };
  });
}
