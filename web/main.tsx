import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isDesktopShell } from "@/shell/host";
import { ThemeProvider } from "@/ui/theme";
import { TooltipProvider, TOOLTIP_DELAY_MS } from "@/ui/kit/tooltip";
import { Toaster } from "@/ui/kit/toaster";
import { CloudAuthProvider } from "@/sync/account";
import { AuthGate } from "@/sync/auth-gate";
import { AccountMenu } from "@/ui/account-menu";
import "./styles.css";

// Before anything renders, so the first frame already has the right background.
if (isDesktopShell()) document.documentElement.classList.add("desktop-shell");

/**
 * Where the signed-in application goes: the account provider wraps the tooltip provider, and the sign-in
 * gate around the app shell sits next to the toast host. Until the app shell exists this is a placeholder.
 */
function Application() {
  return (
    <main className="h-full">
      {/* Until the app shell replaces this panel, the account item is the way to sign out. */}
      <AccountMenu />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ThemeProvider defaultTheme="system">
      <CloudAuthProvider>
        <TooltipProvider delayDuration={TOOLTIP_DELAY_MS}>
          <AuthGate>
            <Application />
          </AuthGate>
          <Toaster position="bottom-center" />
        </TooltipProvider>
      </CloudAuthProvider>
    </ThemeProvider>
  </StrictMode>,
);
