// "Join with a code": a link pasted from another device's devices screen.

import { useId, useState } from "react";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";

export function JoinWithCode({ busy, join }: { busy: boolean; join(link: string): Promise<boolean> }) {
  const [link, setLink] = useState("");
  const id = useId();
  const submit = async () => {
    if (await join(link)) setLink("");
  };
  return (
    <div className="grid gap-2">
      <h3 id={id} className="text-sm font-medium">
        Join with a code
      </h3>
      <div className="flex gap-2">
        <Input aria-labelledby={id} placeholder="vedadav://pair?…" spellCheck={false} autoCorrect="off" autoCapitalize="off" value={link} onChange={(e) => setLink(e.target.value)} />
        <Button size="sm" className="h-9" disabled={busy || link.trim() === ""} onClick={() => void submit()}>
          Join
        </Button>
      </div>
    </div>
  );
}
