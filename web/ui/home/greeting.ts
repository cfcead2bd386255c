// The home title by the time of day, with the first word of the user's name when there is one.
import { firstWord } from "@/engine/prompts/assistant-name";

export function homeGreeting(displayName: string | null | undefined, now: Date = new Date()): string {
  const hour = now.getHours();
  const part = hour < 12 ? "Good morning" : hour < 17 ? "Good afternoon" : "Good evening";
  const name = firstWord(displayName);
  return name ? `${part}, ${name}` : part;
}
