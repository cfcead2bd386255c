// One remembered fact as an editable row, shared by the account's memory and a project's memory.

import { PlusIcon, Trash2Icon } from "lucide-react";
import { makeId } from "@/records/ids";
import type { MemoryFact } from "@/engine/prompts/memory-facts";
import { MAX_FACT_CHARS } from "@/engine/prompts/memory-facts";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { mergeClassNames } from "@/kit/utils";

export interface FactRowProps {
  fact: MemoryFact;
  onChange(fact: MemoryFact): void;
  onRemove(): void;
  removeLabel: string;
  /** The line under the text, naming the chat the fact came from. */
  source?: string;
}

export function FactRow({ fact, onChange, onRemove, removeLabel, source }: FactRowProps) {
  return (
    <li data-slot="fact" className="group flex items-start gap-3 px-3 py-2">
      <Checkbox className="mt-1.5" aria-label="Use this fact" checked={fact.enabled} onCheckedChange={(on) => onChange({ ...fact, enabled: on === true })} />
      <div className="min-w-0 flex-1">
        <input
          aria-label="Fact"
          maxLength={MAX_FACT_CHARS}
          value={fact.text}
          onChange={(event) => onChange({ ...fact, text: event.target.value })}
          className={mergeClassNames("w-full bg-transparent py-1 text-sm outline-none", !fact.enabled && "text-muted-foreground line-through")}
        />
        {source !== undefined && <p className="text-xs text-muted-foreground">{source}</p>}
      </div>
      <Button
        variant="ghost"
        size="icon"
        aria-label={removeLabel}
        onClick={onRemove}
        className="opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus-visible:opacity-100"
      >
        <Trash2Icon />
      </Button>
    </li>
  );
}

export interface AddFactFormProps {
  placeholder: string;
  label: string;
  onAdd(text: string): void;
  text: string;
  setText(text: string): void;
}

export function AddFactForm({ placeholder, label, onAdd, text, setText }: AddFactFormProps) {
  return (
    <form
      className="flex gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        if (text.trim() === "") return;
        onAdd(text.trim());
        setText("");
      }}
    >
      <input
        aria-label={label}
        placeholder={placeholder}
        maxLength={MAX_FACT_CHARS}
        value={text}
        onChange={(event) => setText(event.target.value)}
        className="h-9 min-w-0 flex-1 rounded-md border bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
      />
      <Button type="submit" variant="outline" disabled={text.trim() === ""}>
        <PlusIcon />
        Add
      </Button>
    </form>
  );
}

type SetMemory = (change: (facts: MemoryFact[]) => MemoryFact[]) => void;

/** The edits both memory lists make, each through the controller's setMemory. */
export function factEdits(setMemory: SetMemory, projectId?: string) {
  return {
    change: (fact: MemoryFact) => setMemory((facts) => facts.map((f) => (f.id === fact.id ? fact : f))),
    remove: (id: string) => setMemory((facts) => facts.filter((f) => f.id !== id)),
    add: (text: string) =>
      setMemory((facts) => [...facts, { id: makeId("mem"), text, enabled: true, ...(projectId !== undefined ? { projectId } : {}) }]),
  };
}
