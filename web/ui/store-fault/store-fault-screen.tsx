// The window whose store could not be opened: a sentence naming the folder, the cause and what to do, in
// place of the sign-in screen, so it never reads as a fresh install and never signs anyone out. An empty
// store begins only on the user's word, with the old file moved aside.

import { useState } from "react";
import { Button } from "@/kit/button";
import { startFaultWords } from "@/kit/store-fault-words";
import type { HostStore } from "@/bridge/host-store";
import { openHostStore, startEmptyStore, type StartFault } from "@/bridge/store-opening";
import { MorvoLogo } from "@/ui/sign-in/sign-in-brand";
import { SignInFrame } from "@/ui/sign-in/sign-in-frame";

export function StoreFaultScreen({ fault: first, onOpened }: { fault: StartFault; onOpened: (store: HostStore) => void }) {
  const [fault, setFault] = useState(first);
  const [busy, setBusy] = useState(false);
  const words = startFaultWords(fault);
  const attempt = async (open: () => Promise<{ store: HostStore } | { fault: StartFault }>) => {
    setBusy(true);
    try {
      const opening = await open();
      if ("store" in opening) return onOpened(opening.store);
      setFault(opening.fault);
    } catch (error) {
      setFault({ ...fault, stage: fault.stage === "missing" ? "open" : fault.stage, cause: "io", detail: String(error) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <SignInFrame>
      <div data-slot="store-fault" className="flex max-w-[480px] flex-col items-center gap-4 text-center">
        <MorvoLogo size={56} />
        <h1 className="text-2xl font-semibold tracking-tight">{words.title}</h1>
        <p className="selectable text-[15px] leading-relaxed break-words text-muted-foreground">{words.sentence}</p>
        <div className="flex flex-wrap justify-center gap-2">
          <Button disabled={busy} onClick={() => void attempt(() => openHostStore())}>
            Try Again
          </Button>
          {words.canStartEmpty && (
            <Button variant="outline" disabled={busy} onClick={() => void attempt(() => startEmptyStore())}>
              Move Aside and Start Empty
            </Button>
          )}
        </div>
      </div>
    </SignInFrame>
  );
}
