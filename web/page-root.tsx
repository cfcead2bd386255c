// The page's provider tree. Imported only once the page's store is in place, so every module under it that
// reads a stored key at load reads the right store.
import { StrictMode } from "react";
import type { Root } from "react-dom/client";
import { ThemeProvider } from "@/kit/theme";
import { TooltipProvider, TOOLTIP_DELAY_MS } from "@/kit/tooltip";
import { Toaster } from "@/kit/toaster";
import { CloudAuthProvider } from "@/sync/account";
import { AuthGate } from "@/ui/sign-in/auth-gate";
import { AppShell } from "./app-shell";

export function renderPage(root: Root): void {
  root.render(
    <StrictMode>
      <ThemeProvider defaultTheme="system">
        <CloudAuthProvider>
          <TooltipProvider delayDuration={TOOLTIP_DELAY_MS}>
            <AuthGate>
              <AppShell />
            </AuthGate>
            <Toaster position="bottom-center" />
          </TooltipProvider>
        </CloudAuthProvider>
      </ThemeProvider>
    </StrictMode>,
  );
}
