// The form that follows a rating: an issue type for a bad one, details, and whether the conversation
// goes along. Closing it in any way but Submit is a cancel; the rating itself stays where it was set.

import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Label } from "@/kit/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { Textarea } from "@/kit/textarea";
import { FEEDBACK_COMMENT_MAX, FEEDBACK_REASONS } from "./message-actions";
import type { FeedbackDialogProps, FeedbackTarget, FeedbackValues } from "./thread-slot-types";

export function feedbackTexts(target: FeedbackTarget) {
  const bad = target.rating === "bad";
  return {
    title: bad ? "Give negative feedback" : "Give positive feedback",
    description: target.scope === "session" ? "Tell us how this chat went." : "Tell us about this response.",
    placeholder: bad ? "What was unsatisfying about this response?" : "What was satisfying about this response?",
  };
}

export function FeedbackDialog({ target, onCancel, onSubmit }: FeedbackDialogProps) {
  // While the dialog animates closed it keeps showing the last target.
  const last = useRef<FeedbackTarget | null>(target);
  if (target) last.current = target;
  const shown = target ?? last.current;
  const [reason, setReason] = useState("");
  const [comment, setComment] = useState("");
  const [include, setInclude] = useState(false);
  const field = useRef<HTMLTextAreaElement | null>(null);
  const ids = { reason: useId(), comment: useId(), include: useId() };

  useEffect(() => {
    if (!target) return;
    setReason("");
    setComment("");
    setInclude(false);
  }, [target]);

  if (!shown) return null;
  const texts = feedbackTexts(shown);

  const submit = () => {
    if (!target) return;
    const trimmed = comment.trim();
    const values: FeedbackValues = { includeConversation: include };
    if (reason !== "") values.category = reason;
    if (trimmed !== "") values.comment = trimmed;
    onSubmit(target, values);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      submit();
    }
  };

  return (
    <Dialog open={target !== null} onOpenChange={(open) => (open ? undefined : onCancel())}>
      <DialogContent
        data-slot="feedback-dialog"
        className="sm:max-w-md"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          field.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>{texts.title}</DialogTitle>
          <DialogDescription className="sr-only">{texts.description}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          {shown.rating === "bad" ? (
            <div className="flex flex-col gap-2">
              <Label htmlFor={ids.reason}>What type of issue do you wish to report? (optional)</Label>
              <Select value={reason} onValueChange={setReason}>
                <SelectTrigger id={ids.reason} className="w-full">
                  <SelectValue placeholder="Select…" />
                </SelectTrigger>
                <SelectContent>
                  {FEEDBACK_REASONS.map((item) => (
                    <SelectItem key={item.id} value={item.id}>
                      {item.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          ) : null}
          <div className="flex flex-col gap-2">
            <Label htmlFor={ids.comment}>Please provide details: (optional)</Label>
            <Textarea
              id={ids.comment}
              ref={field}
              value={comment}
              maxLength={FEEDBACK_COMMENT_MAX}
              placeholder={texts.placeholder}
              className="min-h-24"
              onChange={(event) => setComment(event.target.value)}
              onKeyDown={onKeyDown}
            />
          </div>
          <div className="flex flex-col gap-1.5">
            <div className="flex items-center gap-2">
              <Checkbox id={ids.include} checked={include} onCheckedChange={(checked) => setInclude(checked === true)} />
              <Label htmlFor={ids.include}>Include this conversation</Label>
            </div>
            <p className="text-xs text-muted-foreground italic">
              {include
                ? "Submitting this report will send this conversation's text to the Morvo AI team to help improve it."
                : "Only your rating and comment are sent. Your conversation stays on this device."}
            </p>
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onCancel}>
              Cancel
            </Button>
            <Button type="submit">Submit</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
