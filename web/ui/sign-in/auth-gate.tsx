// Nothing behind the gate (the app shell, and with it the controller, sync and tasks) exists until the
// user is signed in.

import type { ReactNode } from "react";
import { Spinner } from "@/kit/spinner";
import { MorvoLogo } from "@/ui/sign-in/sign-in-brand";
import { SignInFrame } from "@/ui/sign-in/sign-in-frame";
import { SignInView } from "@/ui/sign-in/sign-in-view";
import { useAccount } from "@/sync/account-context";

function SignInUnavailable() {
  return (
    <div className="flex max-w-[400px] flex-col items-center gap-4 text-center">
      <MorvoLogo size={56} />
      <h1 className="text-2xl font-semibold tracking-tight">Sign-in is unavailable</h1>
      <p className="text-[15px] leading-relaxed text-muted-foreground">
        This build of Morvo AI isn’t connected to the Morvo AI cloud, so you can’t sign in. Please update the app or try
        again later.
      </p>
    </div>
  );
}

export function AuthGate({ children }: { children: ReactNode }) {
  const account = useAccount();
  if (!account.enabled) {
    return (
      <SignInFrame>
        <SignInUnavailable />
      </SignInFrame>
    );
  }
  if (account.signedIn) return <>{children}</>;
  return <SignInFrame>{account.loaded ? <SignInView /> : <Spinner className="size-5 text-muted-foreground" />}</SignInFrame>;
}
