// The name the user gave the assistant is free text that ends up inside the system prompt, so only its
// printable characters on one line are kept.

import { cutUnits } from "@/records/text-cut";

const MAX_NAME = 40;

export function sanitizeAssistantName(name: string | null | undefined): string | undefined {
  if (typeof name !== "string") return undefined;
  const spaced = name.replace(/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu, " ").replace(/\s+/g, " ").trim();
  const cut = cutUnits(spaced, MAX_NAME).trim();
  return cut === "" ? undefined : cut;
}

export function assistantNameOr(name: string | null | undefined, fallback: string): string {
  return sanitizeAssistantName(name) ?? fallback;
}

export function firstWord(text: string | null | undefined): string | undefined {
  if (typeof text !== "string") return undefined;
  const word = text.trim().split(/\s+/)[0];
  return word ? word : undefined;
}
