// Searching the library: every word of the query must appear in a prompt's title or text.

import { PROMPT_LIBRARY, type LibraryPrompt, type PromptCategory } from "./prompt-library";

export interface PromptMatch {
  category: PromptCategory;
  prompt: LibraryPrompt;
}

export function searchPrompts(query: string): PromptMatch[] {
  const words = query.toLowerCase().split(/\s+/).filter((word) => word !== "");
  if (words.length === 0) return [];
  const found: PromptMatch[] = [];
  for (const category of PROMPT_LIBRARY) {
    for (const prompt of category.prompts) {
      const haystack = `${prompt.title}\n${prompt.text}`.toLowerCase();
      if (words.every((word) => haystack.includes(word))) found.push({ category, prompt });
    }
  }
  return found;
}
