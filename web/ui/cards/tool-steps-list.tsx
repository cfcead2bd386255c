import { useState } from "react";
import { ChevronDownIcon, GlobeIcon, Loader2Icon, MailIcon, WrenchIcon } from "lucide-react";
import type { ToolStep } from "@/records/agent-types";
import { summarizeToolSteps } from "@/engine/tools/activity-labels";
import { Shimmer } from "@/kit/shimmer";
import { Steps, StepsContent, StepsTrigger } from "@/kit/steps";
import { mergeClassNames } from "@/kit/utils";
import { stepDuration, stepLabel, stepOutputPreview } from "./step-text";

function StepIcon({ step, live }: { step: ToolStep; live: boolean }) {
  const className = "mt-0.5 size-4 shrink-0";
  if (step.output === undefined && live) return <Loader2Icon aria-hidden className={mergeClassNames(className, "animate-spin")} />;
  if (step.name.startsWith("web_")) return <GlobeIcon aria-hidden className={className} />;
  if (step.name.startsWith("gmail_")) return <MailIcon aria-hidden className={className} />;
  return <WrenchIcon aria-hidden className={className} />;
}

function StepRow({ step, live }: { step: ToolStep; live: boolean }) {
  const [open, setOpen] = useState(false);
  const label = stepLabel(step, undefined, live);
  const finished = step.output !== undefined;
  const text = !finished && live ? label.running : label.done;
  const duration = stepDuration(step);
  return (
    <div data-slot="tool-step">
      <button
        type="button"
        disabled={!finished}
        aria-expanded={finished ? open : undefined}
        onClick={() => setOpen((value) => !value)}
        className="flex w-full items-start gap-2 rounded-md text-left text-sm text-muted-foreground enabled:hover:text-foreground disabled:cursor-default"
      >
        <StepIcon step={step} live={live} />
        <span className="min-w-0 flex-1">
          <span className="block">{text}</span>
          {label.detail ? <span className="block truncate text-xs text-muted-foreground/80">{label.detail}</span> : null}
        </span>
        {duration ? <span className="shrink-0 text-xs tabular-nums">{duration}</span> : null}
      </button>
      {open && finished ? (
        <pre className="mt-1 max-h-48 overflow-auto rounded-md bg-muted/50 p-2 font-mono text-[11px] whitespace-pre-wrap break-words select-text">
          {stepOutputPreview(step.output ?? "")}
        </pre>
      ) : null}
    </div>
  );
}

/** What the assistant did with its tools for one reply, folded into one line until opened. */
export function ToolStepsList({ steps, live }: { steps: ToolStep[]; live: boolean }) {
  const running = live && steps.some((step) => step.output === undefined);
  const summary = summarizeToolSteps(steps, live, (step) => stepLabel(step, undefined, live));
  return (
    <Steps className="w-full">
      <StepsTrigger>
        <span className="min-w-0 truncate text-left">{running ? <Shimmer>{summary}</Shimmer> : summary}</span>
        <span className="shrink-0 text-xs">{running ? "View live output" : "View output"}</span>
        <ChevronDownIcon aria-hidden className="size-4 shrink-0 transition-transform group-data-[state=open]:rotate-180" />
      </StepsTrigger>
      <StepsContent>
        {steps.map((step, index) => (
          <StepRow key={index} step={step} live={live} />
        ))}
      </StepsContent>
    </Steps>
  );
}
