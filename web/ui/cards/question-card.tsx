import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeftIcon, ChevronRightIcon } from "lucide-react";
import type { Question, QuestionAnswer } from "@/records/reply-cards";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { Input } from "@/kit/input";
import { RadioGroup, RadioGroupItem } from "@/kit/radio-group";
import { mergeClassNames } from "@/kit/utils";
import { withModifierLabel } from "@/kit/platform-keys";
import {
  chooseSingle,
  emptyDraft,
  OTHER_VALUE,
  submittedAnswers,
  toggleOption,
  toggleOther,
  typeOther,
  type AnswerDraft,
} from "./question-answers";

interface CardState {
  questions: Question[];
  drafts: AnswerDraft[];
  current: number;
}

const freshState = (questions: Question[]): CardState => ({ questions, drafts: questions.map(emptyDraft), current: 0 });

const rowClass = (selected: boolean) =>
  mergeClassNames("flex items-start gap-3 px-3 py-2.5", selected && "bg-muted/60");

function OptionText({ label, description }: { label: string; description?: string }) {
  return (
    <span className="min-w-0">
      <span className="block text-sm">{label}</span>
      {description ? <span className="block text-xs text-muted-foreground">{description}</span> : null}
    </span>
  );
}

/**
 * The assistant's multiple-choice questions, one at a time. Unanswered questions never block submitting;
 * "Skip" answers nothing at all.
 */
export function QuestionCard({
  questions,
  onAnswer,
}: {
  questions: Question[];
  onAnswer(answers: QuestionAnswer[] | null): void;
}) {
  const [state, setState] = useState(() => freshState(questions));
  const shown = state.questions === questions ? state : freshState(questions);
  if (shown !== state) setState(shown);
  const { drafts, current } = shown;
  const card = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    card.current?.querySelector<HTMLElement>('[role="radio"], [role="checkbox"]')?.focus();
  }, [questions, current]);

  const question = questions[current];
  const draft = drafts[current];
  if (!question || !draft) return null;
  const multi = question.multiSelect;
  const last = current === questions.length - 1;

  const update = (change: (draft: AnswerDraft) => AnswerDraft) =>
    setState((s) => ({ ...s, drafts: s.drafts.map((d, i) => (i === s.current ? change(d) : d)) }));
  const goTo = (index: number) => setState((s) => ({ ...s, current: index }));
  // Unanswered questions travel as empty places, so each answer stays at its question's position.
  const submit = () => onAnswer(submittedAnswers(shown.drafts) as QuestionAnswer[]);

  const keyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      submit();
    }
  };

  const otherRow = (
    <div className={mergeClassNames("flex flex-col gap-2 px-3 py-2.5", draft.otherOn && "bg-muted/60")}>
      <div className="flex items-center gap-3">
        {multi ? (
          <Checkbox aria-label="Other" checked={draft.otherOn} onCheckedChange={() => update((d) => toggleOther(d, true))} />
        ) : (
          <RadioGroupItem value={OTHER_VALUE} aria-label="Other" />
        )}
        <button type="button" className="text-sm" onClick={() => update((d) => toggleOther(d, multi))}>
          Other
        </button>
      </div>
      {draft.otherOn ? (
        <Input
          autoFocus
          placeholder="Type your answer"
          aria-label="Other answer"
          value={draft.other}
          onChange={(event) => {
            const text = event.currentTarget.value;
            update((d) => typeOther(d, text, multi));
          }}
        />
      ) : null}
    </div>
  );

  return (
    <div
      ref={card}
      role="dialog"
      aria-label="The assistant has a question"
      data-slot="question-card"
      onKeyDown={keyDown}
      className="flex flex-col overflow-hidden rounded-xl border bg-card text-card-foreground shadow-sm"
    >
      <div className="flex items-center gap-2 border-b px-3 py-2.5">
        <p className="min-w-0 flex-1 text-sm font-medium">{question.question}</p>
        {questions.length > 1 ? (
          <div className="flex shrink-0 items-center gap-1 text-xs text-muted-foreground">
            <Button type="button" variant="ghost" size="icon-xs" aria-label="Previous question" disabled={current === 0} onClick={() => goTo(current - 1)}>
              <ChevronLeftIcon />
            </Button>
            <span>
              {current + 1} of {questions.length}
            </span>
            <Button type="button" variant="ghost" size="icon-xs" aria-label="Next question" disabled={last} onClick={() => goTo(current + 1)}>
              <ChevronRightIcon />
            </Button>
          </div>
        ) : null}
      </div>
      <div className="max-h-[45vh] divide-y overflow-y-auto">
        {multi ? (
          <>
            {question.options.map((option) => {
              const checked = draft.selected.includes(option.label);
              return (
                <label key={option.label} className={rowClass(checked)}>
                  <Checkbox
                    aria-label={option.label}
                    checked={checked}
                    onCheckedChange={(value) => update((d) => toggleOption(d, option.label, value === true))}
                    className="mt-0.5"
                  />
                  <OptionText label={option.label} description={option.description} />
                </label>
              );
            })}
            {otherRow}
          </>
        ) : (
          <RadioGroup
            value={draft.otherOn ? OTHER_VALUE : (draft.selected[0] ?? "")}
            onValueChange={(value) => update((d) => chooseSingle(d, value))}
            aria-label={question.question}
            className="gap-0 divide-y"
          >
            {question.options.map((option) => (
              <label key={option.label} className={rowClass(draft.selected.includes(option.label))}>
                <RadioGroupItem value={option.label} aria-label={option.label} className="mt-0.5" />
                <OptionText label={option.label} description={option.description} />
              </label>
            ))}
            {otherRow}
          </RadioGroup>
        )}
      </div>
      <div className="flex items-center justify-between gap-2 border-t px-3 py-2">
        <span className="inline-flex items-center gap-1.5 rounded-full bg-amber-500/15 px-2 py-0.5 text-xs text-amber-800 dark:text-amber-300">
          <span aria-hidden className="size-1.5 rounded-full bg-amber-500" /> Needs your input
        </span>
        <div className="flex items-center gap-2">
          <Button type="button" variant="ghost" size="sm" onClick={() => onAnswer(null)}>
            Skip
          </Button>
          {last ? (
            <Button type="button" size="sm" onClick={submit}>
              Submit
              <kbd className="rounded bg-primary-foreground/20 px-1 font-sans text-[10px]">{withModifierLabel("⌘↵")}</kbd>
            </Button>
          ) : (
            <Button type="button" size="sm" onClick={() => goTo(current + 1)}>
              Next
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
