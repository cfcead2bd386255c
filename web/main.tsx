import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isDesktopShell } from "@/shell/host";

if (isDesktopShell()) document.documentElement.classList.add("desktop-shell");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <main>Morvo AI</main>
  </StrictMode>,
);
