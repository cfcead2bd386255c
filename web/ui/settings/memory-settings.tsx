// The account's lasting facts: the memory switch, the list with its inline edits and the add form.

import { BrainIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import { factSourceLabel } from "@/engine/prompts/memory-facts";
import { accountFacts } from "@/engine/prompts/projects";
import { Switch } from "@/kit/switch";
import { mergeClassNames } from "@/kit/utils";
import { AddFactForm, FactRow, factEdits } from "./fact-list";
import { SettingsSection } from "./settings-section";

export function MemorySettings({ vuri, id }: { vuri: VuriController; id?: string }) {
  const [draft, setDraft] = useState("");
  const facts = accountFacts(vuri.memory);
  const edits = factEdits(vuri.setMemory);
  const on = vuri.settings.memoryEnabled;
  const corner = (
    <label className="flex shrink-0 items-center gap-2 text-sm">
      Remember things
      <Switch aria-label="Remember things" checked={on} onCheckedChange={(memoryEnabled) => vuri.setSettings((s) => ({ ...s, memoryEnabled }))} />
    </label>
  );
  return (
    <SettingsSection
      id={id}
      icon={BrainIcon}
      title="Memory"
      description="Lasting facts your assistant knows about you, used in every chat. Facts from project chats are on their project. Stored on this device and synced end to end encrypted."
      corner={corner}
    >
      {facts.length === 0 ? (
        <div className={mergeClassNames("flex flex-col items-center gap-1 rounded-lg border py-6 text-center", !on && "opacity-60")}>
          <BrainIcon className="size-5 text-muted-foreground" />
          <p className="text-sm font-medium">Nothing saved yet</p>
          <p className="text-xs text-muted-foreground">Add a fact below, or your assistant will suggest some as you chat.</p>
        </div>
      ) : (
        <ul aria-label="Memory facts" className={mergeClassNames("divide-y rounded-lg border", !on && "opacity-60")}>
          {facts.map((fact) => (
            <FactRow
              key={fact.id}
              fact={fact}
              onChange={edits.change}
              onRemove={() => edits.remove(fact.id)}
              removeLabel="Delete fact"
              source={factSourceLabel(fact, vuri.threads)?.text}
            />
          ))}
        </ul>
      )}
      <AddFactForm placeholder="Add a fact, like “I prefer metric units”" label="Add a fact" text={draft} setText={setDraft} onAdd={edits.add} />
    </SettingsSection>
  );
}
