// One call per mounted call screen. The screen starts its session once; taking the screen down ends the
// call a moment later, unless the screen is put straight back (React's strict mode, or a parent that
// remounts in the same moment), in which case the same call simply goes on.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { VoiceSession, type VoiceSessionHost, type VoiceSessionOptions, type VoiceSnapshot } from "./voice-session";

export interface VoiceCall {
  session: VoiceSession;
  snapshot: VoiceSnapshot;
}

export function useVoiceCall(options: VoiceSessionOptions, host?: Partial<VoiceSessionHost>): VoiceCall {
  // The session is made once, so it reaches the newest options through this reference.
  const latest = useRef(options);
  latest.current = options;
  const [session] = useState(
    () =>
      new VoiceSession(
        {
          prepare: () => latest.current.prepare(),
          reply: (turns, signal) => latest.current.reply(turns, signal),
          onEnded: (turns, durationMs) => latest.current.onEnded(turns, durationMs),
        },
        host,
      ),
  );
  const hangupTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const started = useRef(false);

  useEffect(() => {
    if (hangupTimer.current !== null) {
      clearTimeout(hangupTimer.current);
      hangupTimer.current = null;
    } else if (!started.current) {
      started.current = true;
      void session.start();
    }
    return () => {
      hangupTimer.current = setTimeout(() => {
        hangupTimer.current = null;
        void session.hangup();
      }, 0);
    };
  }, [session]);

  const snapshot = useSyncExternalStore(session.subscribe, session.getSnapshot);
  return { session, snapshot };
}
