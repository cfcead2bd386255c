// The ready-made prompts of the composer's library, in menu order, and the categories whose prompts ask
// for an interactive answer.

import { CAREER, FINANCE, HR, LEARNING, RESEARCH, SUPPORT } from "./prompts-people";
import { DASHBOARDS, INTERACTIVE } from "./prompts-interactive";
import { AUTOMATION, CREATIVE, PERSONAL } from "./prompts-making";
import { MARKETING, POPULAR, PRODUCT, PRODUCTIVITY, SALES, STRATEGY, WRITING } from "./prompts-work";
import type { PromptCategory } from "./prompt-types";

export type { LibraryPrompt, PromptCategory } from "./prompt-types";

export const PROMPT_LIBRARY: readonly PromptCategory[] = [
  POPULAR,
  INTERACTIVE,
  DASHBOARDS,
  WRITING,
  PRODUCTIVITY,
  STRATEGY,
  PRODUCT,
  MARKETING,
  SALES,
  SUPPORT,
  RESEARCH,
  LEARNING,
  CAREER,
  HR,
  FINANCE,
  AUTOMATION,
  CREATIVE,
  PERSONAL,
];

export const INTERACTIVE_CATEGORIES: readonly string[] = ["interactive", "dashboards"];

export const PROMPT_SEARCH_LIMIT = 50;
