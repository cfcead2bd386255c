// The assistant's name, saved to the account when the field is left: a cleaned name equal to the current
// one saves nothing, and a failed save puts the account's name back.

import { useEffect, useState } from "react";
import { toast } from "sonner";
import { sanitizeAssistantName } from "@/engine/prompts/assistant-name";
import { useAccount } from "@/sync/account-context";
import { Input } from "@/kit/input";
import { FieldRow } from "./settings-section";

export function AssistantNameField() {
  const account = useAccount();
  const current = account.assistantName ?? "";
  const [text, setText] = useState(current);
  useEffect(() => setText(current), [current]);

  const save = async () => {
    const cleaned = sanitizeAssistantName(text) ?? "";
    if (cleaned === (sanitizeAssistantName(current) ?? "")) {
      setText(cleaned);
      return;
    }
    setText(cleaned);
    try {
      await account.setAssistantName(cleaned);
      toast(cleaned === "" ? "Your assistant no longer has a name." : `Your assistant is now called ${cleaned}.`);
    } catch {
      toast.error("Couldn't save the name. Try again.");
      setText(current);
    }
  };

  return (
    <FieldRow id="assistant-name" label="Assistant name" help={account.signedIn ? undefined : "Sign in to name your assistant."}>
      <Input
        id="assistant-name"
        maxLength={40}
        placeholder="Leave blank for no name"
        disabled={!account.signedIn}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={() => void save()}
        onKeyDown={(event) => {
          if (event.key === "Enter") event.currentTarget.blur();
        }}
      />
    </FieldRow>
  );
}
