// The New task form: what to do, as whom, and when. Times are the device's own; the schedule is checked
// here before anything is sent.

import { useState } from "react";
import { toast } from "sonner";
import type { Project } from "@/engine/prompts/projects";
import type { BotCopy } from "@/engine/prompts/projects";
import { validateSchedule } from "@/engine/tasks/schedules";
import type { NewTaskInput } from "@/engine/tasks/scheduled-tasks-store";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Input } from "@/kit/input";
import { Label } from "@/kit/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { Textarea } from "@/kit/textarea";
import { CopyBox, type CopyFlags } from "./run-in-cloud-dialog";
import { scheduleFromForm, WEEKDAY_NAMES, type Frequency } from "./schedule-from-form";
import { aboutThisComputer } from "@/kit/platform-words";

export type NewTaskFields = Omit<NewTaskInput, "threadId">;

const FREQUENCIES: [Frequency, string][] = [
  ["once", "Once"],
  ["hourly", "Every hour"],
  ["daily", "Every day"],
  ["weekdays", "Weekdays"],
  ["weekly", "Every week"],
];
const NO_BOT = "assistant";
const COPY_NOTE =
  'Also run when my devices are off. This sends a copy of this bot\'s name and instructions to the Morvo AI cloud, where they are stored readable by the server (not end-to-end encrypted). Memory and files are not shared unless you tick them below. If you edit the bot later, use "Refresh cloud copy" on the task. Deleting the task deletes the copy.';

const localDate = (at: Date) => `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;

export function NewTaskDialog({
  onClose,
  onCreate,
  bots,
  copyOf,
}: {
  onClose(): void;
  onCreate(input: NewTaskFields): Promise<void>;
  bots: readonly Project[];
  copyOf(botId: string, flags: CopyFlags): BotCopy;
}) {
  const [title, setTitle] = useState("");
  const [instruction, setInstruction] = useState("");
  const [botId, setBotId] = useState<string | null>(null);
  const [cloudCopy, setCloudCopy] = useState(false);
  const [flags, setFlags] = useState<CopyFlags>({ memory: false, files: false });
  const [frequency, setFrequency] = useState<Frequency>("daily");
  const [weekday, setWeekday] = useState(1);
  const [date, setDate] = useState(() => localDate(new Date(Date.now() + 86_400_000)));
  const [time, setTime] = useState("08:00");
  const [saving, setSaving] = useState(false);

  const chooseBot = (value: string) => {
    setBotId(value === NO_BOT ? null : value);
    setCloudCopy(false);
    setFlags({ memory: false, files: false });
  };

  const incomplete = title.trim() === "" || instruction.trim() === "" || time === "" || (frequency === "once" && date === "");

  const save = async () => {
    const schedule = scheduleFromForm(frequency, time, date, weekday);
    if (schedule.kind === "once" && schedule.at <= Date.now()) {
      toast.error("Pick a time in the future.");
      return;
    }
    const invalid = validateSchedule(schedule);
    if (invalid !== undefined) {
      toast.error(invalid);
      return;
    }
    setSaving(true);
    try {
      await onCreate({
        title: title.trim(),
        instruction: instruction.trim(),
        schedule,
        ...(botId ? { botId } : {}),
        ...(botId && cloudCopy ? { cloudBot: copyOf(botId, flags) } : {}),
      });
      onClose();
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
      setSaving(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent showCloseButton={!saving} data-slot="new-task-dialog" className="max-h-[90svh] overflow-y-auto">
        <DialogHeader>
          <DialogTitle>New task</DialogTitle>
          <DialogDescription>This runs on the schedule you pick, even when the app is closed. Its title and instruction are stored in the Morvo AI cloud.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          <Label htmlFor="task-title">Title</Label>
          <Input id="task-title" autoFocus placeholder="Morning news brief" value={title} onChange={(event) => setTitle(event.target.value)} />
        </div>
        <div className="grid gap-2">
          <Label htmlFor="task-instruction">What should the assistant do?</Label>
          <Textarea
            id="task-instruction"
            rows={4}
            placeholder="Summarize the top tech news and anything on my calendar today."
            value={instruction}
            onChange={(event) => setInstruction(event.target.value)}
          />
        </div>
        {bots.length > 0 && (
          <div className="grid gap-2">
            <Label htmlFor="task-bot">Run as</Label>
            <Select value={botId ?? NO_BOT} onValueChange={chooseBot}>
              <SelectTrigger id="task-bot" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={NO_BOT}>The assistant (runs in the cloud)</SelectItem>
                {bots.map((bot) => (
                  <SelectItem key={bot.id} value={bot.id}>{aboutThisComputer(`${bot.name} (runs on this Mac or your phone)`)}</SelectItem>
                ))}
              </SelectContent>
            </Select>
            {botId && (
              <div className="grid gap-2">
                <CopyBox id="task-cloud-copy" label={COPY_NOTE} checked={cloudCopy} onChange={setCloudCopy} />
                {cloudCopy ? (
                  <>
                    <CopyBox className="ml-6" id="task-copy-memory" label="Share this bot's memory (what it has remembered)" checked={flags.memory} onChange={(memory) => setFlags({ ...flags, memory })} />
                    <CopyBox
                      className="ml-6"
                      id="task-copy-files"
                      label="Share this bot's files (newest first, up to about 20,000 characters)"
                      checked={flags.files}
                      onChange={(files) => setFlags({ ...flags, files })}
                    />
                  </>
                ) : (
                  <p className="text-xs text-muted-foreground">
                    Otherwise a bot's instructions stay on your devices, so this runs when Morvo AI is open on one of them, and catches up when you next open it.
                  </p>
                )}
              </div>
            )}
          </div>
        )}
        <div className="grid grid-cols-2 gap-3">
          <div className="grid gap-2">
            <Label htmlFor="task-repeats">Repeats</Label>
            <Select value={frequency} onValueChange={(value) => setFrequency(value as Frequency)}>
              <SelectTrigger id="task-repeats" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {FREQUENCIES.map(([value, label]) => (
                  <SelectItem key={value} value={value}>
                    {label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          {frequency === "weekly" && (
            <div className="grid gap-2">
              <Label htmlFor="task-weekday">On</Label>
              <Select value={String(weekday)} onValueChange={(value) => setWeekday(Number(value))}>
                <SelectTrigger id="task-weekday" className="w-full">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {WEEKDAY_NAMES.map((name, index) => (
                    <SelectItem key={name} value={String(index)}>
                      {name}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          )}
          {frequency === "once" && (
            <div className="grid gap-2">
              <Label htmlFor="task-date">Date</Label>
              <Input id="task-date" type="date" min={localDate(new Date())} value={date} onChange={(event) => setDate(event.target.value)} />
            </div>
          )}
          <div className="grid gap-2">
            <Label htmlFor="task-time">{frequency === "hourly" ? "Minute past the hour" : "Time"}</Label>
            <Input id="task-time" type="time" value={time} onChange={(event) => setTime(event.target.value)} />
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={saving || incomplete} onClick={() => void save()}>
            Schedule
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
