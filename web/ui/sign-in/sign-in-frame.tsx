import type { ReactNode } from "react";

/**
 * The frame of everything shown before sign-in: the full window height with its content centred, and a
 * 44 px strip along the top that drags the window (its title bar is hidden).
 */
export function SignInFrame({ children }: { children: ReactNode }) {
  return (
    <div data-slot="sign-in-frame" className="relative flex h-full min-h-svh flex-col bg-background text-foreground">
      <div data-drag-region className="absolute inset-x-0 top-0 h-11" />
      <div className="flex flex-1 items-center justify-center px-6 py-12">{children}</div>
    </div>
  );
}
