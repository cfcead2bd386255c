// Signing out and deleting the account. While a deletion runs its dialog cannot be closed or pressed again.

import { UserRoundIcon } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { useAccount } from "@/sync/account-context";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { SettingsSection } from "./settings-section";

export function AccountSettings() {
  const account = useAccount();
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const signOut = async () => {
    try {
      await account.signOut();
    } catch {
      toast.error("Could not sign out. Please try again.");
    }
  };
  const remove = async () => {
    setDeleting(true);
    try {
      await account.deleteAccount();
      toast("Your account was deleted.");
      setConfirming(false);
    } catch {
      toast.error("Your account was not fully deleted. Check your connection and try again.");
    } finally {
      setDeleting(false);
    }
  };

  return (
    <SettingsSection
      icon={UserRoundIcon}
      title="Account"
      description={`Signed in as ${account.email ?? "your Morvo AI account"}. The same account works on iPhone.`}
    >
      <div className="flex gap-2">
        <Button variant="outline" onClick={() => void signOut()}>
          Sign out
        </Button>
        <Button variant="destructive" onClick={() => setConfirming(true)}>
          Delete account
        </Button>
      </div>
      <Dialog open={confirming} onOpenChange={(open) => !deleting && setConfirming(open)}>
        <DialogContent showCloseButton={!deleting} onEscapeKeyDown={(event) => deleting && event.preventDefault()} onInteractOutside={(event) => deleting && event.preventDefault()}>
          <DialogHeader>
            <DialogTitle>Delete your account?</DialogTitle>
            <DialogDescription>
              This permanently deletes your Morvo AI account and everything synced to it: chats, memory, files, tasks, devices and connected apps.
              This can't be undone.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" disabled={deleting} onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button variant="destructive" disabled={deleting} onClick={() => void remove()}>
              {deleting ? "Deleting…" : "Delete account"}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </SettingsSection>
  );
}
