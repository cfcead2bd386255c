// Decides when a reconciliation pass runs, hands the controller the merged collections when it is safe
// to adopt them, reports the sync status, and sends the heartbeat. Framework-free: the clock, the timers,
// focus and unload come in from outside, so the whole schedule can be driven on a virtual clock.

import type { Artifact } from "@/documents/artifacts";
import type { Thread } from "@/records/controller-types";
import type { MemoryFact } from "@/engine/prompts/memory-facts";
import type { Project, ProjectFile } from "@/engine/prompts/projects";
import type { RunAnswer } from "./sync-controller";
import type { SyncState } from "./sync-snapshot";
import type { TokenGetter } from "./sync-session";

/** What the settings view shows of sync. */
export type SyncStatus = "off" | "syncing" | "synced" | { error: string };

export const PASS_EVERY_MS = 30_000;
export const HEARTBEAT_EVERY_MS = 30_000;
export const LOCAL_CHANGE_WAIT_MS = 2_000;
export const HEAD_CHANGE_WAIT_MS = 300;
export const HANDOFF_PASS_EVERY_MS = 1_000;
export const HEARTBEAT_FAILED = "[vuri] heartbeat failed";

export interface SyncOptions {
  auth: { enabled: boolean; signedIn: boolean; userId?: string | null; getToken: TokenGetter };
  cloudUrl: string;
  threads: Thread[];
  memory: MemoryFact[];
  projects?: Project[];
  projectFiles?: ProjectFile[];
  artifacts?: Artifact[];
  setThreads(threads: Thread[]): void;
  setMemory(memory: MemoryFact[]): void;
  setProjects(projects: Project[]): void;
  setProjectFiles(files: ProjectFile[]): void;
  setArtifacts(artifacts: Artifact[]): void;
  paused: boolean;
  acceptingHandoffs: boolean;
  handoffWorking: boolean;
}

/** What the driver needs of a session. */
export interface DriverSession {
  sync: { run(state: SyncState): Promise<RunAnswer | null> };
  heartbeat(accepting: boolean): Promise<void>;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface DriverEnv {
  openSession(cloudUrl: string, getToken: TokenGetter, userId: string | null): Promise<DriverSession>;
  dropSession(): void;
  watchHead(cloudUrl: string, getToken: TokenGetter, onChange: () => void): () => void;
  isDesktopShell(): boolean;
  timers: Timers;
  onFocus(listener: () => void): () => void;
  onUnload(listener: () => void): () => void;
  warn(message: string, error: unknown): void;
}

const COLLECTIONS = ["threads", "memory", "projects", "projectFiles", "artifacts"] as const;

/** One active period: its timers and listeners stop together; a pass of an ended period changes nothing. */
interface Period {
  cloudUrl: string;
  stops: (() => void)[];
  handoffTimer: unknown;
  changeTimer: unknown;
}

export class SyncDriver {
  private options: SyncOptions | null = null;
  private period: Period | null = null;
  private inFlight = false;
  private stored: SyncStatus = "off";
  private readonly listeners = new Set<(status: SyncStatus) => void>();

  constructor(private readonly env: DriverEnv) {}

  status(): SyncStatus {
    return this.period ? this.stored : "off";
  }

  subscribe(listener: (status: SyncStatus) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private setStatus(status: SyncStatus): void {
    const before = this.status();
    this.stored = status;
    if (JSON.stringify(before) !== JSON.stringify(this.status())) for (const listener of [...this.listeners]) listener(this.status());
  }

  private isActive(options: SyncOptions): boolean {
    return options.auth.enabled && options.auth.signedIn && options.cloudUrl !== "" && this.env.isDesktopShell();
  }

  /** Takes the controller's latest state; starts, restarts or stops the active period and its triggers. */
  update(options: SyncOptions): void {
    const previous = this.options;
    this.options = options;
    const active = this.isActive(options);
    if (!active) {
      if (this.period) this.deactivate();
      return;
    }
    if (!this.period || this.period.cloudUrl !== options.cloudUrl) {
      if (this.period) this.stopPeriod();
      this.startPeriod(options.cloudUrl);
      return;
    }
    if (previous && previous.acceptingHandoffs !== options.acceptingHandoffs) this.heartbeat(options.acceptingHandoffs);
    if (previous && previous.handoffWorking !== options.handoffWorking) this.setHandoffTimer(options.handoffWorking);
    const changed = previous && COLLECTIONS.some((name) => previous[name] !== options[name]);
    const resumed = previous?.paused && !options.paused;
    if ((changed || resumed) && !options.paused) this.passAfterChange();
  }

  /** Stops everything; the hook is unmounted. */
  dispose(): void {
    if (this.period) this.stopPeriod();
    this.listeners.clear();
  }

  private deactivate(): void {
    this.stopPeriod();
    this.env.dropSession();
    this.stored = "off";
    for (const listener of [...this.listeners]) listener("off");
  }

  private startPeriod(cloudUrl: string): void {
    const { timers } = this.env;
    const period: Period = { cloudUrl, stops: [], handoffTimer: null, changeTimer: null };
    this.period = period;
    const every = (ms: number, run: () => void) => {
      const handle = timers.setInterval(run, ms);
      period.stops.push(() => timers.clearInterval(handle));
    };
    const getToken = () => this.options?.auth.getToken() ?? Promise.resolve(null);
    every(PASS_EVERY_MS, () => void this.pass());
    every(HEARTBEAT_EVERY_MS, () => this.heartbeat(this.options?.acceptingHandoffs ?? false));
    period.stops.push(this.env.onFocus(() => void this.pass()));
    period.stops.push(this.env.onUnload(() => this.heartbeat(false)));
    period.stops.push(
      this.env.watchHead(cloudUrl, getToken, () => {
        const handle = timers.setTimeout(() => void this.pass(), HEAD_CHANGE_WAIT_MS);
        period.stops.push(() => timers.clearTimeout(handle));
      }),
    );
    if (this.options?.handoffWorking) this.setHandoffTimer(true);
    this.setStatus(this.stored);
    void this.pass();
    this.heartbeat(this.options?.acceptingHandoffs ?? false);
  }

  private stopPeriod(): void {
    const period = this.period;
    if (!period) return;
    this.period = null;
    for (const stop of period.stops) stop();
    if (period.handoffTimer !== null) this.env.timers.clearInterval(period.handoffTimer);
    if (period.changeTimer !== null) this.env.timers.clearTimeout(period.changeTimer);
  }

  private setHandoffTimer(on: boolean): void {
    const period = this.period;
    if (!period) return;
    if (period.handoffTimer !== null) this.env.timers.clearInterval(period.handoffTimer);
    period.handoffTimer = on ? this.env.timers.setInterval(() => void this.pass(), HANDOFF_PASS_EVERY_MS) : null;
  }

  private passAfterChange(): void {
    const period = this.period;
    if (!period) return;
    if (period.changeTimer !== null) this.env.timers.clearTimeout(period.changeTimer);
    period.changeTimer = this.env.timers.setTimeout(() => {
      period.changeTimer = null;
      void this.pass();
    }, LOCAL_CHANGE_WAIT_MS);
  }

  private session(options: SyncOptions): Promise<DriverSession> {
    return this.env.openSession(options.cloudUrl, options.auth.getToken, options.auth.userId ?? null);
  }

  private heartbeat(accepting: boolean): void {
    const options = this.options;
    if (!options || !this.period) return;
    this.session(options)
      .then((session) => session.heartbeat(accepting))
      .catch((error) => this.env.warn(HEARTBEAT_FAILED, error));
  }

  /** One reconciliation pass; answers when it has ended (at once when one runs or sync is paused). */
  async pass(): Promise<void> {
    const period = this.period;
    const options = this.options;
    if (!period || !options || this.inFlight || options.paused) return;
    this.inFlight = true;
    this.setStatus("syncing");
    try {
      const session = await this.session(options);
      const current = () => this.options ?? options;
      const before = current();
      const answer = await session.sync.run({
        threads: before.threads,
        memory: before.memory,
        projects: before.projects,
        projectFiles: before.projectFiles,
        artifacts: before.artifacts,
      });
      const after = current();
      const unchanged = COLLECTIONS.every((name) => before[name] === after[name]);
      if (answer?.state && answer.commit && this.period === period && unchanged && !after.paused) {
        answer.commit();
        after.setThreads(answer.state.threads);
        after.setMemory(answer.state.memory);
        after.setProjects(answer.state.projects ?? []);
        after.setProjectFiles(answer.state.projectFiles ?? []);
        if (answer.state.artifacts) after.setArtifacts(answer.state.artifacts);
      }
      if (this.period === period) this.setStatus(answer?.error ? { error: answer.error } : "synced");
    } catch (error) {
      if (this.period === period) this.setStatus({ error: error instanceof Error ? error.message : String(error) });
    } finally {
      this.inFlight = false;
    }
  }
}
