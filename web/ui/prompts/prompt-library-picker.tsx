// Browsing and searching the prompt library inside the composer's menu: categories on the left, their
// prompts (or the search results) on the right, placeholders highlighted.

import { Fragment, useEffect, useRef, useState } from "react";
import { SearchIcon } from "lucide-react";
import { DropdownMenuItem } from "@/kit/dropdown-menu";
import { mergeClassNames } from "@/kit/utils";
import { placeholderRanges } from "./placeholders";
import { PROMPT_LIBRARY, PROMPT_SEARCH_LIMIT, type LibraryPrompt } from "./prompt-library";
import { searchPrompts } from "./search-prompts";

function HighlightedText({ text }: { text: string }) {
  const pieces: React.ReactNode[] = [];
  let at = 0;
  for (const { start, end } of placeholderRanges(text)) {
    pieces.push(<Fragment key={`t${at}`}>{text.slice(at, start)}</Fragment>);
    pieces.push(
      <mark key={`p${start}`} className="rounded-sm bg-primary/15 px-0.5 text-primary">
        {text.slice(start, end)}
      </mark>,
    );
    at = end;
  }
  pieces.push(<Fragment key="rest">{text.slice(at)}</Fragment>);
  return <>{pieces}</>;
}

function PromptItem({ prompt, categoryName, onPick }: { prompt: LibraryPrompt; categoryName?: string; onPick(text: string): void }) {
  return (
    <DropdownMenuItem data-slot="prompt-item" className="flex-col items-start gap-0.5" onSelect={() => onPick(prompt.text)}>
      <span className="flex w-full items-baseline gap-2">
        <span className="font-medium">{prompt.title}</span>
        {categoryName ? <span className="ml-auto shrink-0 text-xs text-muted-foreground">{categoryName}</span> : null}
      </span>
      <span className="line-clamp-3 text-xs text-muted-foreground">
        <HighlightedText text={prompt.text} />
      </span>
    </DropdownMenuItem>
  );
}

export function PromptLibraryPicker({ onPick }: { onPick(text: string): void }) {
  const [query, setQuery] = useState("");
  const [currentId, setCurrentId] = useState(PROMPT_LIBRARY[0].id);
  const searching = query.trim() !== "";
  const current = PROMPT_LIBRARY.find((c) => c.id === currentId) ?? PROMPT_LIBRARY[0];
  const choose = (id: string) => {
    setCurrentId(id);
    setQuery("");
  };
  const results = searching ? searchPrompts(query).slice(0, PROMPT_SEARCH_LIMIT) : [];
  const searchField = useRef<HTMLInputElement | null>(null);
  // The menu moves the focus into a submenu it opens; the search field takes it once that has happened.
  useEffect(() => {
    const frame = requestAnimationFrame(() => searchField.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <div data-slot="prompt-library-picker" className="flex h-[min(26rem,var(--radix-dropdown-menu-content-available-height,26rem))] flex-col">
      <label className="flex items-center gap-2 border-b px-2 pb-1.5">
        <SearchIcon aria-hidden className="size-4 text-muted-foreground" />
        <input
          ref={searchField}
          value={query}
          onChange={(event) => setQuery(event.currentTarget.value)}
          // Typing here must not move the menu's focus or jump to items by their first letter.
          onKeyDown={(event) => event.stopPropagation()}
          placeholder="Search prompts"
          aria-label="Search prompts"
          className="h-8 w-full bg-transparent text-sm outline-none placeholder:text-muted-foreground"
        />
      </label>
      <div className="flex min-h-0 flex-1">
        <nav aria-label="Prompt categories" className="w-[11rem] shrink-0 overflow-y-auto border-r py-1 pr-1">
          {PROMPT_LIBRARY.map((category) => {
            const isCurrent = !searching && category.id === current.id;
            return (
              <button
                key={category.id}
                type="button"
                aria-current={isCurrent ? "true" : undefined}
                onMouseEnter={() => choose(category.id)}
                onFocus={() => choose(category.id)}
                onClick={() => choose(category.id)}
                className={mergeClassNames(
                  "flex w-full items-baseline justify-between gap-2 rounded-sm px-2 py-1 text-left text-sm",
                  isCurrent ? "bg-accent text-accent-foreground" : "hover:bg-accent/60",
                )}
              >
                <span className="min-w-0">{category.name}</span>
                <span className="shrink-0 text-xs text-muted-foreground">{category.prompts.length}</span>
              </button>
            );
          })}
        </nav>
        {searching ? (
          <div role="group" aria-label="Matching prompts" className="min-w-0 flex-1 overflow-y-auto p-1">
            {results.length === 0 ? (
              <p className="px-2 py-3 text-sm text-muted-foreground">No prompts match “{query.trim()}”.</p>
            ) : (
              results.map(({ category, prompt }) => <PromptItem key={prompt.id} prompt={prompt} categoryName={category.name} onPick={onPick} />)
            )}
          </div>
        ) : (
          <div role="group" aria-label="Prompts" className="min-w-0 flex-1 overflow-y-auto p-1">
            {current.prompts.map((prompt) => (
              <PromptItem key={prompt.id} prompt={prompt} onPick={onPick} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
