import { LogOutIcon, UserIcon } from "lucide-react";
import { toast } from "sonner";
import { useAccount } from "@/sync/account-context";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/kit/dropdown-menu";

/** The account item of the sidebar footer: who is signed in, and signing out. */
export function AccountMenu() {
  const account = useAccount();
  if (!account.enabled || !account.signedIn) return null;
  const signOut = () => {
    account.signOut().catch(() => toast.error("Could not sign out. Please try again."));
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-slot="account-menu"
          className="flex h-8 w-full min-w-0 items-center gap-2 rounded-md px-2 text-left text-sm outline-none hover:bg-accent hover:text-accent-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50 data-[state=open]:bg-accent"
        >
          <UserIcon className="size-4 shrink-0" />
          <span className="truncate">{account.email ?? "Signed in"}</span>
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start">
        <DropdownMenuItem onSelect={signOut}>
          <LogOutIcon />
          Sign out
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
