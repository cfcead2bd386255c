// The "Scheduled" screen: the user's tasks with when they run next, what needs the user, and the
// operations on tasks. One action runs at a time; while it runs every action button waits.

import { useState } from "react";
import { toast } from "sonner";
import { CalendarClock, Cloud, Lock, Plus, RefreshCw } from "lucide-react";
import { requireCloudConsent } from "@/engine/controller/consent";
import type { VuriController } from "@/engine/controller/controller";
import { cloudBotCopy, type BotCopy, type Project } from "@/engine/prompts/projects";
import { isBotCloudTask, nextRunLabel, runStatusLabel, scheduleLabel, type ScheduledTask, type TaskRun } from "@/engine/tasks/scheduled-tasks";
import type { ScheduledTasksState } from "@/engine/tasks/scheduled-tasks-store";
import type { ConnectorChoice, ConnectorsState } from "@/engine/tools/connectors";
import { Badge } from "@/kit/badge";
import { Button } from "@/kit/button";
import { Card } from "@/kit/card";
import { Input } from "@/kit/input";
import { mergeClassNames as cn } from "@/kit/utils";
import { NeedsYouList } from "./needs-you-list";
import { NewTaskDialog, type NewTaskFields } from "./new-task-dialog";
import { RunInCloudDialog, type CopyFlags } from "./run-in-cloud-dialog";

export const CONSENT_REFUSED = "Scheduled items run in the cloud, so they need your OK to share with cloud AI.";
export const DRAFT_NOT_RUN = "This draft was not run. Refresh to check its status.";
const RUNNING_SOON = "Running within a minute";

export type TasksController = Pick<VuriController, "threads" | "projects" | "memory" | "projectFiles" | "settings" | "createTaskThread">;

export interface TasksViewProps {
  vuri: TasksController;
  tasks: ScheduledTasksState;
  connectors: Pick<ConnectorsState, "decide">;
  onOpenChat(threadId: string): void;
  /** Asks the user before anything goes to cloud AI; the app's one consent question unless a test gives its own. */
  requireConsent?: () => Promise<boolean>;
}

type Filter = "all" | "active" | "paused";
const FILTERS: Filter[] = ["all", "active", "paused"];

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function TasksView({ vuri, tasks, connectors, onOpenChat, requireConsent = requireCloudConsent }: TasksViewProps) {
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [movingToCloud, setMovingToCloud] = useState<ScheduledTask | null>(null);
  const [histories, setHistories] = useState<Record<string, TaskRun[]>>({});
  const [filter, setFilter] = useState<Filter>("all");
  const [search, setSearch] = useState("");
  const busy = busyKey !== null;

  const act = async (key: string, action: () => Promise<unknown>, success?: string) => {
    setBusyKey(key);
    try {
      await action();
      if (success) toast.success(success);
    } catch (error) {
      toast.error(messageOf(error));
    } finally {
      setBusyKey(null);
    }
  };

  const bots = vuri.projects.filter((project) => project.kind === "bot" && !project.archived);
  const botById = (id: string | undefined): Project | undefined => (id ? bots.find((bot) => bot.id === id) : undefined);
  const copyOf = (botId: string, flags: CopyFlags): BotCopy => cloudBotCopy(botById(botId)!, vuri.memory, vuri.projectFiles, flags);
  const chatOnDevice = (threadId: string) => vuri.threads.some((thread) => thread.id === threadId);

  const create = async (input: NewTaskFields) => {
    if (!(await requireConsent())) throw new Error(CONSENT_REFUSED);
    const threadId = vuri.createTaskThread(input.title, input.botId);
    await tasks.create({ threadId, ...input });
    toast.success(`Scheduled: ${input.title}`);
  };

  const decide = (draftId: string, choice: ConnectorChoice) =>
    act(`decide:${draftId}`, async () => {
      const ran = await connectors.decide(draftId, choice === "always-allow" ? "allow-once" : choice);
      await tasks.refresh();
      if (choice !== "deny" && !ran) throw new Error(DRAFT_NOT_RUN);
      toast.success(choice === "deny" ? "Draft discarded" : "Done");
    });

  const toggleHistory = (taskId: string) => {
    if (histories[taskId]) {
      const { [taskId]: _shown, ...rest } = histories;
      setHistories(rest);
      return Promise.resolve();
    }
    return act(`history:${taskId}`, async () => {
      const runs = await tasks.runs(taskId);
      setHistories((shown) => ({ ...shown, [taskId]: runs }));
    });
  };

  const needle = search.trim().toLowerCase();
  const shown = tasks.tasks.filter(
    (task) =>
      (filter === "all" || (filter === "active") === task.enabled) &&
      (needle === "" || task.title.toLowerCase().includes(needle) || task.instruction.toLowerCase().includes(needle)),
  );

  return (
    <div data-slot="tasks-view" className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-6">
      <div className="flex items-center gap-2">
        <h1 className="text-xl font-semibold">Scheduled</h1>
        <div className="ml-auto flex gap-2">
          <Button variant="outline" size="sm" disabled={!tasks.ready || tasks.loading || busy} onClick={() => void tasks.refresh()}>
            <RefreshCw aria-hidden className={cn(tasks.loading && "animate-spin")} />
            Refresh
          </Button>
          <Button size="sm" disabled={!tasks.ready || busy} onClick={() => setCreating(true)}>
            <Plus aria-hidden />
            New task
          </Button>
        </div>
      </div>
      <div className="flex flex-col gap-1">
        <p className="text-sm">These run on a schedule, even when this app is closed. Results land in each task's chat.</p>
        <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <Lock aria-hidden className="size-3" />
          Tasks run in the Morvo AI cloud, so the server can read them. Chats and memory stay encrypted.
        </p>
      </div>
      {tasks.ready && tasks.needsYou.length > 0 && (
        <NeedsYouList
          items={tasks.needsYou}
          busy={busy}
          titleThread={(taskId) => tasks.tasks.find((task) => task._id === taskId)?.threadId ?? null}
          onOpenChat={onOpenChat}
          onDecide={(draftId, choice) => void decide(draftId, choice)}
          onRetry={(runId) => void act(`retry:${runId}`, () => tasks.retryRun(runId), RUNNING_SOON)}
          onDismiss={(runId) => void act(`dismiss:${runId}`, () => tasks.dismissRun(runId))}
        />
      )}
      {tasks.ready && tasks.tasks.length > 0 && (
        <div className="flex flex-wrap items-center gap-2">
          {FILTERS.map((name) => (
            <Button key={name} size="sm" variant={filter === name ? "secondary" : "ghost"} aria-pressed={filter === name} onClick={() => setFilter(name)}>
              {name[0]!.toUpperCase() + name.slice(1)}
            </Button>
          ))}
          <Input
            className="ml-auto h-8 w-56"
            placeholder="Search tasks"
            aria-label="Search tasks"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={(event) => event.key === "Escape" && setSearch("")}
          />
        </div>
      )}
      {!tasks.ready && (
        <Card className="p-4 text-sm">{vuri.settings.cloudUrl ? "Sign in to schedule items." : "Set the cloud URL in Settings (and sign in) to schedule items."}</Card>
      )}
      {tasks.error && <Card className="p-4 text-sm text-destructive">{tasks.error}</Card>}
      {tasks.ready && tasks.tasks.length === 0 && !tasks.error && <Card className="p-4 text-sm">Nothing scheduled yet. Use “New task” to add one.</Card>}
      {tasks.tasks.length > 0 && shown.length === 0 && (
        <p className="text-sm text-muted-foreground">{needle ? `No tasks match “${search.trim()}”.` : `No ${filter} tasks.`}</p>
      )}
      {shown.map((task) => {
        const bot = botById(task.botId);
        const cloudCopy = isBotCloudTask(task);
        const history = histories[task._id];
        return (
          <Card key={task._id} data-slot="task-card" aria-label={task.title} className="gap-2 p-4">
            <div className="flex items-center gap-2">
              <CalendarClock aria-hidden className="size-4 shrink-0 text-muted-foreground" />
              <span className="truncate font-medium">{task.title}</span>
              {cloudCopy && (
                <Badge variant="secondary">
                  <Cloud aria-hidden />
                  {`${task.botName} · cloud copy`}
                </Badge>
              )}
              {!task.enabled && <Badge variant="outline">Paused</Badge>}
            </div>
            <p className="text-sm text-muted-foreground" data-slot="task-when">{`${scheduleLabel(task)} · ${nextRunLabel(task)}`}</p>
            <p className="line-clamp-2 text-sm">{task.instruction}</p>
            <div className="flex flex-wrap gap-2">
              <Button size="sm" variant="outline" disabled={busy || !chatOnDevice(task.threadId)} onClick={() => onOpenChat(task.threadId)}>
                Open chat
              </Button>
              <Button size="sm" variant="outline" disabled={busy} onClick={() => void act(`run:${task._id}`, () => tasks.runNow(task._id), RUNNING_SOON)}>
                Run now
              </Button>
              <Button
                size="sm"
                variant="outline"
                disabled={busy}
                onClick={() => void act(`pause:${task._id}`, () => (task.enabled ? tasks.pause(task._id) : tasks.resume(task._id)))}
              >
                {task.enabled ? "Pause" : "Resume"}
              </Button>
              {task.botId && cloudCopy && (
                <Button
                  size="sm"
                  variant="outline"
                  disabled={busy}
                  title="Delete the server's copy of the bot. The task then runs only while Morvo AI is open on a device."
                  onClick={() => void act(`mode:${task._id}`, () => tasks.setRunMode(task._id), "Now runs on your devices only")}
                >
                  Run on devices only
                </Button>
              )}
              {task.botId && !cloudCopy && (
                <Button size="sm" variant="outline" disabled={busy || !bot} onClick={() => setMovingToCloud(task)}>
                  Run in the cloud
                </Button>
              )}
              {cloudCopy && (
                <Button
                  size="sm"
                  variant="outline"
                  disabled={busy || !bot}
                  title="Send the bot's current name, instructions and any shared memory or files to the cloud copy"
                  onClick={() =>
                    void act(
                      `copy:${task._id}`,
                      () => tasks.refreshBotCopy(task._id, copyOf(task.botId!, { memory: task.botMemory === true, files: task.botFiles === true })),
                      "Cloud copy refreshed",
                    )
                  }
                >
                  Refresh cloud copy
                </Button>
              )}
              <Button size="sm" variant="outline" disabled={busy} aria-expanded={Boolean(history)} onClick={() => void toggleHistory(task._id)}>
                History
              </Button>
              <Button size="sm" variant="outline" className="text-destructive" disabled={busy} onClick={() => void act(`remove:${task._id}`, () => tasks.remove(task._id), "Task deleted")}>
                Delete
              </Button>
            </div>
            {history && (
              <ul data-slot="task-history" className="flex flex-col gap-1 text-xs">
                {history.length === 0 && <li className="text-muted-foreground">No runs yet.</li>}
                {history.map((run, index) => (
                  <li
                    key={run._id ?? index}
                    data-status={run.status}
                    className={cn(run.status === "failed" ? "text-destructive" : run.status === "needs_review" ? "text-amber-700 dark:text-amber-300" : "text-muted-foreground")}
                  >
                    {`${new Date(run.startedAt).toLocaleString()} · ${runStatusLabel(run.status)}${run.error ? `: ${run.error}` : ""}`}
                  </li>
                ))}
              </ul>
            )}
          </Card>
        );
      })}
      {creating && <NewTaskDialog bots={bots} copyOf={copyOf} onClose={() => setCreating(false)} onCreate={create} />}
      {movingToCloud && (
        <RunInCloudDialog
          botName={botById(movingToCloud.botId)?.name ?? null}
          onClose={() => setMovingToCloud(null)}
          onConfirm={async (flags) => {
            const bot = botById(movingToCloud.botId);
            if (!bot) {
              toast.error("That bot no longer exists.");
              return;
            }
            await act(`mode:${movingToCloud._id}`, () => tasks.setRunMode(movingToCloud._id, copyOf(bot.id, flags)), "Now runs in the cloud");
            setMovingToCloud(null);
          }}
        />
      )}
    </div>
  );
}
