// The devices panel's "Recovery phrase" section: make a phrase that can later bring this Mac's identity
// back, or take over a lost device's place on a new Mac. Every action runs through the panel's busy
// wrapper, whose error line shows what failed.

import { useState, type ComponentType } from "react";
import { ChevronRightIcon } from "lucide-react";
import { adoptDeviceKey, type DeviceKey } from "@/sync/device-key";
import { createRecoveryPhrase, type EnvelopeCalls } from "@/sync/recovery";
import { restoreThisMac, type RestoreDeps } from "@/sync/recovery-restore";
import { storedTrust } from "@/sync/trust-store";
import { Button } from "@/kit/button";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/kit/collapsible";
import { Input } from "@/kit/input";
import type { RecoverySectionProps } from "./devices-panel";
import { onThisComputer } from "@/kit/platform-words";

export interface RecoveryActions {
  /** Makes and stores a phrase; answers it. */
  create(): Promise<string>;
  /** Restores from the phrase; answers the info line's text. */
  restore(phrase: string): Promise<string>;
}

/** What the section needs of the open sync session. */
export interface RecoverySession {
  pairing: EnvelopeCalls;
  key: DeviceKey;
  sync: { engine: RestoreDeps["engine"] };
}

export function RecoverySectionView({ busy, run, setInfo, create, restore }: RecoverySectionProps & RecoveryActions) {
  const [phrase, setPhrase] = useState<string | null>(null);
  const [typed, setTyped] = useState("");

  const make = () =>
    run(async () => {
      setPhrase(await create());
    });
  const restoreTyped = () =>
    run(async () => {
      const info = await restore(typed);
      setTyped("");
      setInfo(info);
    });

  return (
    <section className="grid gap-3" aria-labelledby="recovery-phrase-title" data-testid="recovery-section">
      <h3 id="recovery-phrase-title" className="text-sm font-medium">
        Recovery phrase
      </h3>
      {phrase === null ? (
        <Button variant="outline" className="justify-self-start" disabled={busy} onClick={() => void make()}>
          Create a recovery phrase
        </Button>
      ) : (
        <div className="grid gap-3 rounded-md border bg-muted/40 p-3">
          <p className="font-mono text-sm leading-relaxed break-words" data-testid="recovery-phrase">
            {phrase}
          </p>
          <p className="text-sm text-muted-foreground">
            Write these 12 words down and keep them somewhere safe. They're shown once, and Morvo AI can't recover them. Anyone with them can read your chats.
          </p>
          <Button className="justify-self-start" onClick={() => setPhrase(null)}>
            I've saved it
          </Button>
        </div>
      )}
      <Collapsible className="grid gap-2">
        <CollapsibleTrigger className="group flex items-center gap-1 justify-self-start text-sm font-medium">
          <ChevronRightIcon className="size-4 transition-transform group-data-[state=open]:rotate-90" aria-hidden />
          Restore from a recovery phrase
        </CollapsibleTrigger>
        <CollapsibleContent className="grid gap-2">
          <p className="text-sm text-muted-foreground">
            {onThisComputer("Only for a new Mac when every earlier device is gone. This Mac takes over the old device's place.")}
          </p>
          <div className="flex gap-2">
            <Input
              aria-label="Recovery phrase to restore"
              placeholder="twelve words…"
              spellCheck={false}
              autoComplete="off"
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
            />
            <Button disabled={busy || typed.trim() === ""} onClick={() => void restoreTyped()}>
              Restore
            </Button>
          </div>
        </CollapsibleContent>
      </Collapsible>
    </section>
  );
}

/** The session's calls bound to the real keychain, trust store and sync store. */
export function recoveryActionsFor(session: RecoverySession): RecoveryActions {
  const trust = storedTrust();
  return {
    create: () => createRecoveryPhrase(session.pairing, session.key),
    restore: (phrase) =>
      restoreThisMac({ calls: session.pairing, adopt: adoptDeviceKey, trust: (id, key) => trust.add(id, key), engine: session.sync.engine }, phrase),
  };
}

/** The section for the devices panel, bound to one open session. */
export function recoverySectionFor(session: RecoverySession): ComponentType<RecoverySectionProps> {
  const actions = recoveryActionsFor(session);
  return function RecoverySection(props: RecoverySectionProps) {
    return <RecoverySectionView {...props} {...actions} />;
  };
}
