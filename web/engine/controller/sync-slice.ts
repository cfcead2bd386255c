// Sync as a reaction of the store: after every change the sync hook's driver gets the collections, their
// setters and the flags it schedules passes by; its status becomes the controller's syncStatus.

import { SyncDriver, type SyncOptions, type SyncStatus } from "@/sync/sync-driver";
import { pageSyncEnv } from "@/sync/sync-env";
import type { Slice, SliceContext } from "./slice";

const sameStatus = (a: SyncStatus, b: SyncStatus) => JSON.stringify(a) === JSON.stringify(b);

export function syncSlice(ctx: SliceContext, account: { tokenSource(): () => Promise<string | null>; userId(): string | null }): Slice<{ syncNow(): Promise<void> }> {
  const driver = new SyncDriver({ ...pageSyncEnv(), isDesktopShell: ctx.deps.isDesktopShell, warn: ctx.deps.warn, ...ctx.deps.sync });
  driver.subscribe((status) => {
    if (!sameStatus(ctx.state().syncStatus, status)) ctx.commit({ syncStatus: status });
  });
  const options = (): SyncOptions => {
    const state = ctx.state();
    return {
      auth: { enabled: state.account.enabled, signedIn: state.account.signedIn, userId: account.userId(), getToken: () => account.tokenSource()() },
      cloudUrl: state.settings.cloudUrl,
      threads: state.threads,
      memory: state.memory,
      projects: state.projects,
      projectFiles: state.projectFiles,
      artifacts: state.artifacts,
      setThreads: (threads) => ctx.commit({ threads }),
      setMemory: (memory) => ctx.commit({ memory }),
      setProjects: (projects) => ctx.commit({ projects }),
      setProjectFiles: (projectFiles) => ctx.commit({ projectFiles }),
      setArtifacts: (artifacts) => ctx.commit({ artifacts }),
      paused: state.streaming || state.voiceThreadId !== null,
      acceptingHandoffs: state.settings.answerHandoffs !== false,
      handoffWorking: state.handoffRunning !== null,
    };
  };
  return {
    operations: {
      /** A pass now, as the user asks after a failure (a keyring that was locked, say). */
      syncNow: (): Promise<void> => driver.pass(),
    },
    react: () => driver.update(options()),
  };
}
