// The new-chat screen: a greeting, the quick actions and their forms, the on-device model banner and the
// composer. It also asks once for a first name and holds the device-link promotion behind that question.
import { useState } from "react";
import { motion } from "motion/react";
import { LockIcon, Loader2 } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import type { Attachment } from "@/records/controller-types";
import { missingConnectorsFor, type Shortcut, type ShortcutValues } from "@/engine/prompts/shortcuts";
import type { ConnectorsState } from "@/engine/tools/connectors";
import { LocalServerBanner } from "@/models/local-server-banner";
import { useAccount } from "@/sync/account-context";
import { Composer } from "@/ui/composer/composer";
import { defaultComposerSlots, type ComposerSlots } from "@/ui/composer/composer-slots";
import { EdgeGlow } from "@/ui/effects/edge-glow";
import { Button } from "@/kit/button";
import type { ScheduledTasksState } from "@/ui/frame/pending-hooks";
import type { ScheduleCheck, TaskDraft } from "@/ui/tasks/schedule-from-chat";
import { AllShortcutsDialog } from "./all-shortcuts-dialog";
import { connectNames } from "./connector-names";
import { FirstNamePrompt } from "./first-name-prompt";
import { homeGreeting } from "./greeting";
import { DEFAULT_HOME_SERVICES, type HomeServices } from "./home-services";
import { markNameAsked, nameWasAsked } from "./home-storage";
import { NoticeBanner } from "./notice-banner";
import { consentedToSchedule, createTask, runShortcut } from "./run-shortcut";
import { ShortcutCards } from "./shortcut-cards";
import { ShortcutFormDialog } from "./shortcut-form-dialog";

export interface HomeViewProps {
  vuri: VuriController;
  connectors: ConnectorsState;
  tasks: ScheduledTasksState;
  scheduleFromChat: ScheduleCheck;
  draft: string;
  setDraft(text: string): void;
  onOpenApps(): void;
  onOpenTasks(): void;
  onLinkDevices(): void;
  services?: HomeServices;
  composerSlots?: ComposerSlots;
}

/** A free message: offered for scheduling first, except in a private chat or with attachments. */
export async function sendFromHome(
  vuri: Pick<VuriController, "isPrivate" | "send">,
  scheduleFromChat: ScheduleCheck,
  text: string,
  attachments: Attachment[],
): Promise<void> {
  const scheduling = !vuri.isPrivate && attachments.length === 0 && scheduleFromChat(text);
  if (scheduling !== false && (await scheduling)) return;
  await vuri.send(text, { attachments });
}

function HomeHeader({ vuri, greeting }: { vuri: VuriController; greeting: string }) {
  if (vuri.isPrivate) {
    return (
      <header className="flex flex-col items-center gap-2 text-center">
        <LockIcon className="size-6 text-muted-foreground" aria-hidden />
        <h1 className="text-2xl font-semibold">Private chat</h1>
        <p className="text-sm text-muted-foreground">This chat won't be saved in history</p>
      </header>
    );
  }
  return (
    <header className="flex flex-col items-center gap-2 text-center">
      <img src="/favicon.svg" alt="" className="size-10" />
      <h1 className="text-2xl font-semibold">{greeting}</h1>
      <motion.p initial={{ opacity: 0 }} animate={{ opacity: 1 }} transition={{ delay: 0.25 }} className="text-sm text-muted-foreground">
        {vuri.currentProject ? `New chat in ${vuri.currentProject.name}` : "What can I help you with?"}
      </motion.p>
    </header>
  );
}

export function HomeView(props: HomeViewProps) {
  const { vuri, connectors, tasks, scheduleFromChat, onOpenApps, onOpenTasks, onLinkDevices } = props;
  const services = props.services ?? DEFAULT_HOME_SERVICES;
  const account = useAccount();
  const [allOpen, setAllOpen] = useState(false);
  const [form, setForm] = useState<Shortcut | null>(null);
  const [draft, setTaskDraft] = useState<TaskDraft | null>(null);
  const [drafting, setDrafting] = useState(false);
  const [nameAsked, setNameAsked] = useState(nameWasAsked);

  const connected = connectors.apps.map((app) => app.app);
  const nameDue = account.signedIn && account.profileLoaded && !account.displayName && !nameAsked;
  const context = { vuri, tasks, services, onOpenTasks, setDrafting, setDraft: setTaskDraft };

  const run = (shortcut: Shortcut, values: ShortcutValues) => void runShortcut(shortcut, values, context);

  const open = (shortcut: Shortcut) => {
    const missing = missingConnectorsFor(shortcut, connected);
    if (missing.length > 0) {
      vuri.setNotice(`Connect ${connectNames(missing)} first.`);
      onOpenApps();
    } else if (shortcut.fields.length > 0) {
      setForm(shortcut);
    } else {
      run(shortcut, {});
    }
  };

  const confirmDraft = async () => {
    if (!draft) return;
    const confirmed = draft;
    setTaskDraft(null);
    if (!(await consentedToSchedule(services))) return;
    await createTask(context, confirmed);
  };

  const send = (text: string, attachments: Attachment[]) => sendFromHome(vuri, scheduleFromChat, text, attachments);

  const answerName = () => {
    markNameAsked();
    setNameAsked(true);
  };

  return (
    <div data-slot="home-view" className="relative flex h-full flex-col overflow-hidden">
      <EdgeGlow color="forest" />
      <div
        aria-hidden
        className="pointer-events-none absolute inset-0 opacity-40 [background-image:radial-gradient(var(--color-border)_1px,transparent_1px)] [background-size:18px_18px] [mask-image:radial-gradient(ellipse_at_center,black_30%,transparent_75%)]"
      />
      <div className="relative flex min-h-0 flex-1 flex-col items-center overflow-y-auto px-4 pt-12">
        <div className="flex w-full max-w-3xl flex-col gap-6">
          <HomeHeader vuri={vuri} greeting={homeGreeting(account.displayName, services.now())} />
          {vuri.isPrivate ? null : (
            <div className="flex flex-col items-center gap-3">
              <ShortcutCards recent={vuri.settings.recentActions} connected={connected} onOpen={open} />
              <Button variant="ghost" size="sm" onClick={() => setAllOpen(true)}>
                All shortcuts
              </Button>
            </div>
          )}
        </div>
      </div>
      <div className="relative flex w-full flex-col items-center px-4 pb-4">
        <div className="flex w-full max-w-3xl flex-col gap-2">
          <LocalServerBanner vuri={vuri} />
          {vuri.notice ? <NoticeBanner text={vuri.notice} /> : null}
          <Composer
            vuri={vuri}
            connectors={connectors}
            onOpenApps={onOpenApps}
            draft={props.draft}
            setDraft={props.setDraft}
            onSend={send}
            slots={props.composerSlots ?? defaultComposerSlots}
          />
        </div>
      </div>
      {drafting ? (
        <div role="status" className="absolute top-4 left-1/2 flex -translate-x-1/2 items-center gap-2 rounded-full border bg-popover px-3 py-1.5 text-sm shadow">
          <Loader2 className="size-4 animate-spin" aria-hidden />
          Drafting the task…
        </div>
      ) : null}
      <AllShortcutsDialog
        open={allOpen}
        onOpenChange={setAllOpen}
        onChoose={(shortcut) => {
          setAllOpen(false);
          open(shortcut);
        }}
      />
      {form ? (
        <ShortcutFormDialog
          action={form}
          connected={connected}
          onConnect={(app) => connectors.connect(app)}
          onClose={() => setForm(null)}
          onSubmit={(values) => {
            setForm(null);
            run(form, values);
          }}
        />
      ) : null}
      {draft ? <services.ScheduleConfirmDialog draft={draft} onCancel={() => setTaskDraft(null)} onConfirm={() => void confirmDraft()} /> : null}
      {nameDue ? (
        <FirstNamePrompt
          onSave={async (name) => {
            await account.setDisplayName(name);
            answerName();
          }}
          onSkip={answerName}
        />
      ) : null}
      <services.DevicePromoDialog signedIn={account.signedIn} blocked={nameDue || !account.profileLoaded} onShowMe={onLinkDevices} />
    </div>
  );
}
