// The shape of the ready-made prompts: categories of prompts, each a title and the text put in the draft.

export interface LibraryPrompt {
  id: number;
  title: string;
  text: string;
}

export interface PromptCategory {
  id: string;
  name: string;
  prompts: readonly LibraryPrompt[];
}

/** Compact rows for the tables: id, title, text. */
export type PromptRow = readonly [id: number, title: string, text: string];

export function category(id: string, name: string, rows: readonly PromptRow[]): PromptCategory {
  return { id, name, prompts: rows.map(([promptId, title, text]) => ({ id: promptId, title, text })) };
}
