// The sign-in view: Apple, Google, or a six-digit code sent by e-mail. While an action runs every control
// is disabled; a failure reads as offline or as a plain failure, never with the backend's wording.

import { useEffect, useRef, useState, type FormEvent, type MouseEvent, type ReactNode } from "react";
import { useAuthClient, type OAuthProvider } from "@/sync/account-context";
import { useStartSignIn } from "@/sync/account";
import { Spinner } from "@/kit/spinner";
import { openLinkFromClick } from "@/kit/external-link";
import { mergeClassNames } from "@/kit/utils";
import { BrandHeading } from "./sign-in-brand";
import { PRIVACY_URL, TERMS_URL } from "./sign-in-links";
import { onThisComputer } from "@/kit/platform-words";

export const OFFLINE_TEXT = "You appear to be offline. Check your connection and try again.";
export const FAILED_TEXT = "Sign-in failed. Check your details and try again.";

/**
 * The address as it is sent: trimmed and lower-cased. Valid when it has the form "x@y.z" with no blanks,
 * which is /^\S+@\S+\.\S+$/ checked in one pass, so a long pasted text cannot make it crawl.
 */
export function normaliseEmail(typed: string): string {
  return typed.trim().toLowerCase();
}

export function isValidEmail(address: string): boolean {
  if (address.length < 5 || /\s/.test(address)) return false;
  const at = address.indexOf("@", 1);
  if (at < 0) return false;
  const dot = address.lastIndexOf(".", address.length - 2);
  return dot >= at + 2;
}

/** Keeps the digits of what was typed or pasted, at most six. */
export function codeDigits(typed: string): string {
  return typed.replace(/\D/g, "").slice(0, 6);
}

/** How WebKit, the desktop shell's web view, rejects a fetch that never reached the server. */
function isWebKitLoadFailure(error: unknown): boolean {
  return error instanceof TypeError && error.message === "Load failed";
}

export function signInFailureText(error: unknown, online = typeof navigator === "undefined" ? true : navigator.onLine): string {
  const message = error instanceof Error ? error.message : String(error);
  const offline = /network|fetch|offline|internet/i.test(message) || isWebKitLoadFailure(error) || online === false;
  return offline ? OFFLINE_TEXT : FAILED_TEXT;
}

const fieldClass =
  "h-14 w-full rounded-full border border-input bg-background px-6 text-[17px] text-foreground outline-none transition-[color,box-shadow] placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50";
const buttonClass =
  "inline-flex h-14 w-full items-center justify-center gap-3 rounded-full text-[17px] font-medium outline-none transition-colors focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50";
const providerClass = mergeClassNames(buttonClass, "bg-black text-white hover:bg-black/85 dark:bg-white dark:text-black dark:hover:bg-white/85");
const primaryClass = mergeClassNames(buttonClass, "bg-primary text-primary-foreground hover:bg-primary/90");
const textButtonClass =
  "rounded-full px-3 py-1.5 text-[15px] text-muted-foreground underline-offset-4 outline-none hover:text-foreground hover:underline focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50";

function AppleMark() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" fill="currentColor">
      <path d="M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9-.7 0-1.8-.8-3-.8-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.3.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 2.1-1.1 2.8-2.3.9-1.3 1.3-2.6 1.3-2.6s-2.5-1-2.5-3.8ZM14.1 5.8c.6-.8 1.1-1.8 1-2.8-.9 0-2 .6-2.6 1.4-.6.7-1.1 1.7-1 2.7 1 .1 2-.5 2.6-1.3Z" />
    </svg>
  );
}

function GoogleMark() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      <path fill="#4285F4" d="M22.6 12.3c0-.8-.1-1.5-.2-2.2H12v4.2h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6c2.1-1.9 3.3-4.8 3.3-8Z" />
      <path fill="#34A853" d="M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.7c-1 .7-2.2 1.1-3.7 1.1-2.9 0-5.3-1.9-6.2-4.5H2.1v2.8A11 11 0 0 0 12 23Z" />
      <path fill="#FBBC05" d="M5.8 14.2a6.6 6.6 0 0 1 0-4.3V7.1H2.1a11 11 0 0 0 0 9.9l3.7-2.8Z" />
      <path fill="#EA4335" d="M12 5.4c1.6 0 3.1.6 4.2 1.7l3.2-3.2A11 11 0 0 0 2.1 7.1l3.7 2.8C6.7 7.3 9.1 5.4 12 5.4Z" />
    </svg>
  );
}

function Legal() {
  const open = (href: string) => (event: MouseEvent<HTMLAnchorElement>) => openLinkFromClick(event, href);
  return (
    <p className="text-center text-[13px] leading-relaxed text-muted-foreground">
      By continuing, you agree to Morvo AI’s{" "}
      <a href={TERMS_URL} onClick={open(TERMS_URL)} className="underline underline-offset-2 hover:text-foreground">
        Terms of Service
      </a>{" "}
      and acknowledge Morvo AI’s{" "}
      <a href={PRIVACY_URL} onClick={open(PRIVACY_URL)} className="underline underline-offset-2 hover:text-foreground">
        Privacy Policy
      </a>
      .
    </p>
  );
}

export function SignInView() {
  const auth = useAuthClient();
  const startOAuth = useStartSignIn();
  const [typed, setTyped] = useState("");
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const email = normaliseEmail(typed);
  const emailValid = isValidEmail(email);

  async function run(action: () => Promise<void>) {
    setBusy(true);
    setFailure(null);
    try {
      await action();
    } catch (error) {
      setFailure(signInFailureText(error));
    } finally {
      setBusy(false);
    }
  }

  const signInWith = (provider: OAuthProvider) => run(() => startOAuth(provider));

  const sendCode = (address: string) =>
    run(async () => {
      if (!auth) throw new Error("Sign-in is unavailable");
      await auth.signIn("email-code", { email: address });
      setSentTo(address);
    });

  const verify = (address: string) =>
    run(async () => {
      if (!auth) throw new Error("Sign-in is unavailable");
      const result = await auth.signIn("email-code", { email: address, code });
      if (!result.signingIn) throw new Error("The code was not accepted.");
    });

  const onEmail = (event: FormEvent) => {
    event.preventDefault();
    if (emailValid && !busy) void sendCode(email);
  };
  const onCode = (event: FormEvent) => {
    event.preventDefault();
    if (sentTo && code.length === 6 && !busy) void verify(sentTo);
  };

  let body: ReactNode;
  if (sentTo === null) {
    body = (
      <>
        <h1 className="text-center text-[28px] font-semibold leading-tight tracking-tight">
          Your private AI,
          <br />
          {onThisComputer("right on your Mac")}
        </h1>
        <div className="flex flex-col gap-3">
          <button type="button" className={providerClass} disabled={busy} onClick={() => void signInWith("apple")}>
            <AppleMark />
            Continue with Apple
          </button>
          <button type="button" className={providerClass} disabled={busy} onClick={() => void signInWith("google")}>
            <GoogleMark />
            Continue with Google
          </button>
        </div>
        <form className="flex flex-col gap-3" onSubmit={onEmail} noValidate>
          <label htmlFor="sign-in-email" className="sr-only">
            Email
          </label>
          <input
            id="sign-in-email"
            type="email"
            autoComplete="email"
            placeholder="Personal or work email"
            className={fieldClass}
            value={typed}
            disabled={busy}
            onChange={(event) => setTyped(event.target.value)}
          />
          {typed !== "" && (
            <button type="submit" className={primaryClass} disabled={busy || !emailValid}>
              Continue with email
            </button>
          )}
        </form>
        <Legal />
      </>
    );
  } else {
    body = (
      <>
        <div className="flex flex-col gap-2 text-center">
          <h1 className="text-[28px] font-semibold leading-tight tracking-tight">Check your email</h1>
          <p className="text-[15px] text-muted-foreground">
            Enter the 6-digit code we sent to
            <br />
            <strong className="font-semibold text-foreground">{sentTo}</strong>
          </p>
        </div>
        <form className="flex flex-col gap-3" onSubmit={onCode} noValidate>
          <label htmlFor="sign-in-code" className="sr-only">
            Verification code
          </label>
          <input
            id="sign-in-code"
            autoFocus
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="000000"
            className={mergeClassNames(fieldClass, "text-center tracking-[0.5em]")}
            value={code}
            disabled={busy}
            onChange={(event) => setCode(codeDigits(event.target.value))}
          />
          <button type="submit" className={primaryClass} disabled={busy || code.length !== 6}>
            Verify code
          </button>
        </form>
        <div className="flex items-center justify-center gap-2">
          <button type="button" className={textButtonClass} disabled={busy} onClick={() => void sendCode(sentTo)}>
            Resend code
          </button>
          <button
            type="button"
            className={textButtonClass}
            disabled={busy}
            onClick={() => {
              setSentTo(null);
              setCode("");
              setFailure(null);
            }}
          >
            Use a different email
          </button>
        </div>
      </>
    );
  }

  return (
    <div data-slot="sign-in-view" className="flex w-full max-w-[400px] flex-col gap-7">
      <BrandHeading />
      {body}
      {busy && (
        <div className="flex items-center justify-center gap-2 text-[15px] text-muted-foreground">
          <Spinner aria-label="Signing in" />
          Signing in
        </div>
      )}
      {failure && <FailureLine text={failure} />}
    </div>
  );
}

/** The error under the form: in a short window it would sit below the fold, as if Continue did nothing. */
function FailureLine({ text }: { text: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    line.current?.scrollIntoView?.({ block: "nearest" });
  }, [text]);
  return (
    <p ref={line} role="alert" className="text-center text-[15px] text-destructive">
      {text}
    </p>
  );
}
