// The form of one quick action, a step at a time: its fields, the optional connect step, and the
// submit that moves on or runs the action. The last location and topics prefill every form.
import { useState } from "react";
import { toast } from "sonner";
import {
  isShortcutStepComplete,
  shortcutSteps,
  toggleListOption,
  type Shortcut,
  type ShortcutField,
  type ShortcutValues,
} from "@/engine/prompts/shortcuts";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Input } from "@/kit/input";
import { Label } from "@/kit/label";
import { Textarea } from "@/kit/textarea";
import { onThisComputer } from "@/kit/platform-words";
import { mergeClassNames } from "@/kit/utils";
import { connectorDisplayName } from "./connector-names";
import { BRIEF_LOCATION_KEY, BRIEF_TOPICS_KEY, readHomeValue, writeHomeValue } from "./home-storage";

export interface ShortcutFormDialogProps {
  action: Shortcut;
  connected: readonly string[];
  onConnect(app: string): Promise<void>;
  onClose(): void;
  onSubmit(values: ShortcutValues): void;
}

function storedValues(): ShortcutValues {
  const values: ShortcutValues = {};
  const location = readHomeValue(BRIEF_LOCATION_KEY);
  const topics = readHomeValue(BRIEF_TOPICS_KEY);
  if (location !== null) values.location = location;
  if (topics !== null) values.topics = topics;
  return values;
}

function FieldInput({ field, value, first, onChange }: { field: ShortcutField; value: string; first: boolean; onChange(next: string): void }) {
  const id = `shortcut-field-${field.id}`;
  if (field.type === "multi") {
    const chosen = value.split(",").map((part) => part.trim());
    return (
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-2 text-sm font-medium">{field.label}</legend>
        <div className="flex flex-wrap gap-2">
          {(field.options ?? []).map((option) => {
            const pressed = chosen.includes(option);
            return (
              <Button
                key={option}
                type="button"
                size="sm"
                variant={pressed ? "default" : "outline"}
                aria-pressed={pressed}
                className="rounded-full"
                onClick={() => onChange(toggleListOption(value, option))}
              >
                {option}
              </Button>
            );
          })}
        </div>
      </fieldset>
    );
  }
  const common = { id, autoFocus: first, placeholder: field.placeholder, value };
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{field.label}</Label>
      {field.type === "textarea" ? (
        <Textarea {...common} rows={4} onChange={(event) => onChange(event.target.value)} />
      ) : (
        <Input {...common} onChange={(event) => onChange(event.target.value)} />
      )}
    </div>
  );
}

export function ShortcutFormDialog({ action, connected, onConnect, onClose, onSubmit }: ShortcutFormDialogProps) {
  const [values, setValues] = useState<ShortcutValues>(storedValues);
  const [topicsKept] = useState(() => values.topics !== undefined);
  const [topicsTouched, setTopicsTouched] = useState(false);
  const [at, setAt] = useState(0);
  const steps = shortcutSteps(action);
  const step = steps[at];
  const several = steps.length > 1;
  const last = at === steps.length - 1;
  const complete = isShortcutStepComplete(action, step, values);
  const fields = step.fieldIds
    .map((id) => action.fields.find((field) => field.id === id))
    .filter((field): field is ShortcutField => field !== undefined);

  const change = (id: string, next: string) => {
    if (id === "topics") setTopicsTouched(true);
    setValues((current) => ({ ...current, [id]: next }));
  };

  const submit = () => {
    if (!complete) return;
    if (!last) {
      setAt(at + 1);
      return;
    }
    const location = values.location?.trim() ?? "";
    if (location) writeHomeValue(BRIEF_LOCATION_KEY, location);
    if (topicsKept || topicsTouched) writeHomeValue(BRIEF_TOPICS_KEY, values.topics ?? "");
    onSubmit(values);
  };

  const connect = async (app: string) => {
    try {
      await onConnect(app);
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  };

  const submitLabel = !last ? "Next" : several && action.kind === "task" ? "Schedule my brief" : "Go";

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-md">
        <form
          className="flex flex-col gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          <DialogHeader>
            {several ? (
              <div className="flex flex-col gap-2">
                <div className="flex gap-1" aria-hidden>
                  {steps.map((each, i) => (
                    <span key={each.title} className={mergeClassNames("h-1 flex-1 rounded-full", i <= at ? "bg-primary" : "bg-muted")} />
                  ))}
                </div>
                <p className="text-xs text-muted-foreground">{`Step ${at + 1} of ${steps.length}`}</p>
              </div>
            ) : null}
            <DialogTitle>{several ? step.title : action.label}</DialogTitle>
            {several ? step.hint ? <DialogDescription>{step.hint}</DialogDescription> : null : <DialogDescription>{onThisComputer(action.description)}</DialogDescription>}
          </DialogHeader>
          {fields.map((field, i) => (
            <FieldInput key={field.id} field={field} first={i === 0} value={values[field.id] ?? ""} onChange={(next) => change(field.id, next)} />
          ))}
          {step.connect && action.connectPrompt ? (
            <div className="flex flex-col gap-2 text-sm">
              <p>{action.connectPrompt.body}</p>
              {action.connectPrompt.apps.map((app) => (
                <div key={app} data-slot="connect-row" className="flex items-center justify-between rounded-md border px-3 py-2">
                  <span>{connectorDisplayName(app)}</span>
                  {connected.includes(app) ? (
                    <span className="text-xs text-muted-foreground">Connected</span>
                  ) : (
                    <Button type="button" size="sm" variant="outline" onClick={() => void connect(app)}>
                      Connect
                    </Button>
                  )}
                </div>
              ))}
              <p className="text-xs text-muted-foreground">Optional. You can connect these later in Apps.</p>
            </div>
          ) : null}
          <DialogFooter>
            {at > 0 ? (
              <Button type="button" variant="outline" onClick={() => setAt(at - 1)}>
                Back
              </Button>
            ) : (
              <Button type="button" variant="outline" onClick={onClose}>
                Cancel
              </Button>
            )}
            <Button type="submit" disabled={!complete}>
              {submitLabel}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
