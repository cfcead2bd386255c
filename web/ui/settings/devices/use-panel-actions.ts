// The one way the devices panel runs an action: busy while it runs (which disables the panel's buttons),
// the error and info lines cleared first, and a failure's message in the error line.

import { useCallback, useRef, useState } from "react";

export interface PanelActions {
  busy: boolean;
  error: string;
  info: string;
  run(action: () => Promise<void>): Promise<void>;
  setError(text: string): void;
  setInfo(text: string): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === "string" ? error : String(error));

export function usePanelActions(): PanelActions {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  // A second click that lands before the first re-render must not start a second action.
  const running = useRef(false);
  const run = useCallback(async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    setInfo("");
    try {
      await action();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, error, info, run, setError, setInfo };
}
